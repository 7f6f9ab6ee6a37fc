// The shell's own services that the page reaches through the bridge: event subscriptions, resource
// handles, restart and window drag. Their bookkeeping is plain data so it can be tested without GTK.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/comandos.hpp"

namespace vquira::shell {

// Host events the page listens to: event name → (event id, page callback id).
class Suscripciones {
 public:
  std::uint32_t escuchar(std::string evento, std::uint32_t callback);
  bool dejar(const std::string& evento, std::uint32_t id);
  struct Oyente {
    std::uint32_t id;
    std::uint32_t callback;
  };
  std::vector<Oyente> oyentes(const std::string& evento) const;

 private:
  std::uint32_t siguiente_ = 1;
  std::multimap<std::string, Oyente, std::less<>> oyentes_;
};

// A host-side object the page holds by a numeric handle; owners cast back to their own kind.
class Recurso {
 public:
  virtual ~Recurso() = default;
};

// Host-side objects the page holds by a numeric handle (an offered update, downloaded bytes). Workers
// store what they made while the main thread closes handles, hence the lock.
class Recursos {
 public:
  std::uint32_t guardar(std::shared_ptr<Recurso> recurso);
  std::shared_ptr<Recurso> tomar(std::uint32_t rid) const;
  template <typename T>
  std::shared_ptr<T> tomar_como(std::uint32_t rid) const {
    return std::dynamic_pointer_cast<T>(tomar(rid));
  }
  bool cerrar(std::uint32_t rid);

 private:
  mutable std::mutex mutex_;
  std::uint32_t siguiente_ = 1;
  std::map<std::uint32_t, std::shared_ptr<Recurso>> recursos_;
};

// What the services need from the window shell.
struct AccionesShell {
  std::function<void()> reiniciar;
  std::function<void()> arrastrar_ventana;
};

std::vector<Comando> comandos_servicios(Suscripciones& s, Recursos& r, AccionesShell acciones);

// Message to a page callback for an event, as the page's listener receives it.
Json mensaje_evento(const std::string& evento, std::uint32_t id, const Json& payload);

}  // namespace vquira::shell
