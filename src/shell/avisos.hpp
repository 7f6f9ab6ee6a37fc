// Desktop notifications as the page asks for them: the permission (kept across restarts), showing and
// withdrawing, and the click handed back to the page as an event while the window comes to the front.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/comandos.hpp"
#include "platform/notificaciones.hpp"
#include "shell/eventos.hpp"

namespace vquira::shell {

enum class PermisoAvisos { pregunta, concedido, negado };

// The web notification interface's names: "default", "granted", "denied".
std::string_view nombre_permiso(PermisoAvisos p);
// What the saved file holds; anything but a grant leaves the question open.
PermisoAvisos leer_permiso(std::string_view contenido);

inline constexpr std::size_t kTituloAvisoMaximo = 256;
inline constexpr std::size_t kCuerpoAvisoMaximo = 1024;

// A text as the desktop gets it: at most `maximo` characters (cut with an ellipsis), and with markup
// escaped when the service reads markup, so a conversation called "<b>x</b>" shows those characters.
std::string texto_para_escritorio(std::string_view texto, std::size_t maximo, bool marcado);

// The page's event for a click on one of its notifications.
inline constexpr const char* kEventoAccion = "actionPerformed";

class ServicioAvisos {
 public:
  // `archivo` keeps the permission; `presentar` brings the window to the front. Everything runs on the
  // main thread.
  ServicioAvisos(std::unique_ptr<plataforma::Notificador> notificador, std::filesystem::path archivo,
                 Eventos& eventos, std::function<void()> presentar);
  ServicioAvisos(const ServicioAvisos&) = delete;
  ServicioAvisos& operator=(const ServicioAvisos&) = delete;

  PermisoAvisos permiso() const { return permiso_; }
  std::vector<Comando> comandos();

 private:
  struct Activo {
    std::int64_t id;
    Json aviso;  // what the page gave: id, title, body, extra
    std::optional<std::uint32_t> sistema;
    bool retirado = false;  // cancelled before the desktop answered
  };

  void pedir_permiso(Responder listo);
  Respuesta notificar(const Json& opciones);
  void retirar(const Json& ids);
  Activo* buscar_sistema(std::uint32_t id);

  std::unique_ptr<plataforma::Notificador> notificador_;
  std::filesystem::path archivo_;
  Eventos& eventos_;
  std::function<void()> presentar_;
  PermisoAvisos permiso_;
  std::vector<Activo> activos_;
  std::int64_t siguiente_ = 1;
};

}  // namespace vquira::shell
