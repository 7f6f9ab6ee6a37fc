// The desktop's notifications: show, withdraw, and hear which one the person clicked.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vquira::plataforma {

struct AvisoSistema {
  std::string titulo;
  std::string cuerpo;
  std::string icono;  // an icon name of the theme or a file path; may be empty
};

// Every answer comes once, on the main thread, and may come before the call returns. A desktop
// that does not answer within the notifier's deadline counts as absent: nothing waits for it.
class Notificador {
 public:
  virtual ~Notificador() = default;
  // Whether a notification service answers, and whether it reads markup in the texts.
  struct Servicio {
    bool presente = false;
    bool marcado = false;
  };
  virtual void consultar(std::function<void(Servicio)> listo) = 0;
  // The desktop's id of the shown notification, or nothing when it was not shown. The texts go as
  // given: escaping them for a service that reads markup is the caller's part.
  virtual void mostrar(const AvisoSistema& aviso,
                       std::function<void(std::optional<std::uint32_t>)> listo) = 0;
  virtual void cerrar(std::uint32_t id) = 0;
  // The person clicked the notification `id`.
  std::function<void(std::uint32_t id)> al_pulsar;
  // The notification `id` is gone from the desktop (dismissed, expired or closed).
  std::function<void(std::uint32_t id)> al_cerrarse;
};

// The freedesktop notification service on the session bus; every call gives up after `plazo`.
std::unique_ptr<Notificador> notificador_del_sistema(std::chrono::milliseconds plazo);

// Records what it is asked and answers as told, for tests.
class NotificadorFalso final : public Notificador {
 public:
  Servicio servicio{.presente = true, .marcado = true};
  std::vector<AvisoSistema> mostrados;
  std::vector<std::uint32_t> cerrados;
  bool responde = true;  // false: `mostrar` reports nothing shown
  std::uint32_t siguiente = 100;

  void consultar(std::function<void(Servicio)> listo) override { listo(servicio); }
  void mostrar(const AvisoSistema& a, std::function<void(std::optional<std::uint32_t>)> listo) override {
    mostrados.push_back(a);
    listo(responde ? std::optional<std::uint32_t>(siguiente++) : std::nullopt);
  }
  void cerrar(std::uint32_t id) override { cerrados.push_back(id); }
};

}  // namespace vquira::plataforma
