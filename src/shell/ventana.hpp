// The window shell: one GTK window with a WebKit web view, the interface served from the embedded
// table on the "vquira" scheme, and the bridge between the page and the command dispatcher.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/comandos.hpp"
#include "lib/contexto.hpp"
#include "shell/eventos.hpp"
#include "shell/servicios.hpp"
#include "shell/trabajadores.hpp"

namespace vquira::shell {

struct OpcionesVentana {
  std::string pagina = "index.html";
  bool visible = true;
  bool incognito = false;
  bool aplicar_config = true;  // size, minimum, centring and title bar of the configuration
};

class Shell final : public Ejecutor, public Eventos, public Canales {
 public:
  explicit Shell(ContextoApp contexto);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Program commands; the shell adds its own services to them.
  void instalar(std::vector<Comando> comandos);

  // Creates the window; an error text when it cannot.
  std::optional<std::string> crear_ventana(const VentanaConfig& config, const OpcionesVentana& opciones);

  // The process arguments, for a restart with the same ones.
  void fijar_argumentos(std::vector<std::string> argumentos);
  // The program a restart starts: the installed path taken at start, which an update replaces (the
  // running image may by then be gone from it).
  void fijar_programa(std::filesystem::path programa);

  // Runs the event loop until the program ends.
  int correr();

  void en_fondo(std::function<void()> trabajo) override;
  void en_principal(std::function<void()> trabajo) override;
  std::stop_token parada() const override { return trabajadores_.parada(); }
  void emitir(std::string evento, Json payload) override;
  void enviar(std::uint32_t canal, Json mensaje) override;

  Recursos& recursos() { return recursos_; }

  struct Estado;

 private:
  ContextoApp contexto_;
  // False from the moment the shell starts to end: work handed back to the main loop after that point
  // is dropped (only read and written on the main thread).
  std::shared_ptr<bool> vivo_ = std::make_shared<bool>(true);
  Trabajadores trabajadores_;
  Suscripciones suscripciones_;
  Recursos recursos_;
  std::unique_ptr<Despachador> despachador_;
  std::unique_ptr<Estado> estado_;
};

// Data and cache folders of the web view under the user's folders.
std::filesystem::path carpeta_datos_web();
std::filesystem::path carpeta_cache_web();

}  // namespace vquira::shell
