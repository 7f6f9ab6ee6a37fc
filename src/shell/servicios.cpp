/*
 * Keeps the event subscriptions and the resource handles, and builds the commands through which
 * the page changes them. Identifiers come from counters that start at 1, and the handlers accept
 * only numbers from 1 to UINT32_MAX. The command closures hold references to both stores, so those
 * must outlive the returned commands. Of the two stores, only the resources take a lock.
 */
#include "shell/servicios.hpp"

namespace vquira::shell {

std::uint32_t Suscripciones::escuchar(std::string evento, std::uint32_t callback) {
  const auto id = siguiente_++;
  oyentes_.emplace(std::move(evento), Oyente{id, callback});
  return id;
}

// The event name narrows the search and the id must match inside it: an id registered under
// another name removes nothing and returns false.
bool Suscripciones::dejar(const std::string& evento, std::uint32_t id) {
  auto [a, b] = oyentes_.equal_range(evento);
  for (auto it = a; it != b; ++it) {
    if (it->second.id == id) {
      oyentes_.erase(it);
      return true;
    }
  }
  return false;
}

// Returns copies in a vector, so a caller can go through them while subscriptions change.
std::vector<Suscripciones::Oyente> Suscripciones::oyentes(const std::string& evento) const {
  std::vector<Oyente> r;
  auto [a, b] = oyentes_.equal_range(evento);
  for (auto it = a; it != b; ++it) r.push_back(it->second);
  return r;
}

std::uint32_t Recursos::guardar(std::shared_ptr<Recurso> recurso) {
  std::lock_guard l(mutex_);
  const auto rid = siguiente_++;
  recursos_.emplace(rid, std::move(recurso));
  return rid;
}

// The returned shared pointer keeps the object alive even if another thread closes the handle
// right after the lock is released.
std::shared_ptr<Recurso> Recursos::tomar(std::uint32_t rid) const {
  std::lock_guard l(mutex_);
  const auto it = recursos_.find(rid);
  return it == recursos_.end() ? nullptr : it->second;
}

bool Recursos::cerrar(std::uint32_t rid) {
  std::lock_guard l(mutex_);
  return recursos_.erase(rid) > 0;
}

Json mensaje_evento(const std::string& evento, std::uint32_t id, const Json& payload) {
  return Json{{"event", evento}, {"id", id}, {"payload", payload}};
}

namespace {
// Sign and range are checked on 64 bits before the narrowing to 32: 4294967296 would otherwise
// become 0.
bool id_valido(const Json& v) {
  return v.is_number_integer() && v.get<std::int64_t>() > 0 && v.get<std::int64_t>() <= UINT32_MAX;
}
}  // namespace

std::vector<Comando> comandos_servicios(Suscripciones& s, Recursos& r, AccionesShell acciones) {
  std::vector<Comando> c;
  c.push_back({
      .nombre = "plugin:event|listen",
      .argumentos = {{"event", TipoArgumento::Texto},
                     {"target", TipoArgumento::Objeto},
                     {"handler", TipoArgumento::Entero}},
      .manejador =
          [&s](const Llamada& l) {
            if (!id_valido(l.args["handler"])) return Respuesta::fallo("manejador no válido");
            return Respuesta::exito(
                s.escuchar(l.args["event"].get<std::string>(), l.args["handler"].get<std::uint32_t>()));
          },
  });
  c.push_back({
      .nombre = "plugin:event|unlisten",
      .argumentos = {{"event", TipoArgumento::Texto}, {"eventId", TipoArgumento::Entero}},
      .manejador =
          [&s](const Llamada& l) {
            // An invalid or unknown id still answers with success, so unsubscribing twice gives no
            // error.
            if (id_valido(l.args["eventId"]))
              s.dejar(l.args["event"].get<std::string>(), l.args["eventId"].get<std::uint32_t>());
            return Respuesta::exito();
          },
  });
  c.push_back({
      .nombre = "plugin:resources|close",
      .argumentos = {{"rid", TipoArgumento::Entero}},
      .manejador =
          [&r](const Llamada& l) {
            // A second close of the same handle fails, since the first erased it.
            if (!id_valido(l.args["rid"]) || !r.cerrar(l.args["rid"].get<std::uint32_t>())) {
              return Respuesta::fallo("recurso desconocido");
            }
            return Respuesta::exito();
          },
  });
  c.push_back({
      .nombre = "plugin:process|restart",
      .manejador =
          [reiniciar = acciones.reiniciar](const Llamada&) {
            reiniciar();
            return Respuesta::exito();
          },
  });
  c.push_back({
      .nombre = "plugin:window|start_dragging",
      .manejador =
          [arrastrar = acciones.arrastrar_ventana](const Llamada&) {
            arrastrar();
            return Respuesta::exito();
          },
  });
  return c;
}

}  // namespace vquira::shell
