// The shell's own services that the page reaches through the bridge: event subscriptions, resource
// handles, restart and window drag. Their bookkeeping is plain data so it can be tested without GTK.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

// Host-side objects the page holds by a numeric handle (an offered update, downloaded bytes).
class Recursos {
 public:
  std::uint32_t guardar(std::shared_ptr<void> recurso);
  std::shared_ptr<void> tomar(std::uint32_t rid) const;
  bool cerrar(std::uint32_t rid);

 private:
  std::uint32_t siguiente_ = 1;
  std::map<std::uint32_t, std::shared_ptr<void>> recursos_;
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
