// Asks the person for files to give the page: the web view's file input opens this.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace vquira::plataforma {

struct PeticionArchivos {
  bool varios = false;                  // more than one file may be chosen
  std::vector<std::string> tipos_mime;  // the input's accepted types; empty: any file
};

using RespuestaArchivos = std::function<void(std::vector<std::string> rutas)>;

class SelectorArchivos {
 public:
  virtual ~SelectorArchivos() = default;
  // Answers exactly once, on the main thread, with absolute paths; an empty list is a cancel. The
  // answer may come before or after the call returns.
  virtual void elegir(const PeticionArchivos& peticion, RespuestaArchivos listo) = 0;
};

// The desktop's file chooser dialog, modal over `padre`.
std::unique_ptr<SelectorArchivos> selector_del_sistema(GtkWindow* padre);

// Records the requests and answers with `rutas`, for tests.
class SelectorArchivosFalso final : public SelectorArchivos {
 public:
  std::vector<std::string> rutas;
  std::vector<PeticionArchivos> peticiones;
  void elegir(const PeticionArchivos& p, RespuestaArchivos listo) override {
    peticiones.push_back(p);
    listo(rutas);
  }
};

}  // namespace vquira::plataforma
