/*
 * Turns a page message into a command call and exactly one kind of reply, success or failure,
 * handed to the responder. Text messages are parsed and their declared arguments checked into a
 * Llamada; raw bodies skip that extraction. Both paths meet in ejecutar, which runs the optional
 * check and then either calls the handler at once or sends it to the executor's pool. Rejections
 * and inline replies come on the calling thread, while pool replies return through the main loop.
 */
#include "lib/comandos.hpp"

#include <exception>
#include <optional>

namespace vquira {

std::string rechazo_desconocido(std::string_view nombre) {
  if (nombre.starts_with("plugin:")) return "operación no permitida: " + std::string(nombre);
  return "comando desconocido: " + std::string(nombre);
}

std::string rechazo_argumento(std::string_view argumento, std::string_view comando, std::string_view motivo) {
  return "argumento `" + std::string(argumento) + "` no válido para el comando `" + std::string(comando) +
         "`: " + std::string(motivo);
}

namespace {

std::optional<std::string> comprobar(const Argumento& a, const Json& v, Llamada& llamada) {
  switch (a.tipo) {
    case TipoArgumento::Texto:
      if (!v.is_string()) return "se esperaba un texto";
      break;
    case TipoArgumento::Entero:
      // Judged by the JSON number's type, not its value: 3 passes but 3.0 is refused.
      if (!v.is_number_integer()) return "se esperaba un número entero";
      break;
    case TipoArgumento::Objeto:
      if (!v.is_object()) return "se esperaba un objeto";
      break;
    case TipoArgumento::Cualquiera:
      break;
    case TipoArgumento::Bytes: {
      if (!v.is_array()) return "se esperaba una lista de bytes";
      std::vector<std::uint8_t> bytes;
      bytes.reserve(v.size());
      for (const auto& b : v) {
        if (!b.is_number_integer()) return "se esperaba una lista de enteros de 0 a 255";
        const auto n = b.get<std::int64_t>();
        // An unsigned value too large for int64_t, such as 2^64 - 1, converts to a negative
        // number, so it is caught here too.
        if (n < 0 || n > 255) return "se esperaba una lista de enteros de 0 a 255";
        bytes.push_back(static_cast<std::uint8_t>(n));
      }
      llamada.bytes.emplace(a.nombre, std::move(bytes));
      return std::nullopt;  // the handler takes the bytes, not the JSON array
    }
  }
  llamada.args[a.nombre] = v;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> extraer_argumentos(const Comando& c, const Json& args, Llamada& llamada) {
  if (c.argumentos.empty()) return std::nullopt;  // nothing to read: whatever came is ignored
  if (!args.is_object()) {
    return rechazo_argumento(c.argumentos.front().nombre, c.nombre, "los argumentos deben ser un objeto");
  }
  // Stops at the first argument that is missing or has the wrong type, in declaration order. Keys
  // that were not declared are neither copied nor reported.
  for (const auto& a : c.argumentos) {
    const auto it = args.find(a.nombre);
    if (it == args.end()) return rechazo_argumento(a.nombre, c.nombre, "falta");
    if (auto motivo = comprobar(a, *it, llamada)) return rechazo_argumento(a.nombre, c.nombre, *motivo);
  }
  return std::nullopt;
}

Despachador::Despachador(std::vector<Comando> tabla, Ejecutor& ejecutor) : ejecutor_(ejecutor) {
  for (auto& c : tabla) {
    std::string nombre = c.nombre;
    // The key is a separate copy because c is moved into the value. With duplicate names the last
    // command in the table wins.
    tabla_.insert_or_assign(std::move(nombre), std::move(c));
  }
}

void Despachador::despachar(std::string_view nombre, const Json& args, Responder responder) const {
  const auto it = tabla_.find(nombre);
  if (it == tabla_.end()) return responder(Respuesta::fallo(rechazo_desconocido(nombre)));
  Llamada llamada;
  const Json vacio = Json::object();
  // Null becomes an empty object, so a command with arguments reports the first one as "falta"
  // rather than complaining that the arguments are not an object.
  if (auto rechazo = extraer_argumentos(it->second, args.is_null() ? vacio : args, llamada)) {
    return responder(Respuesta::fallo(*rechazo));
  }
  ejecutar(it->second, std::move(llamada), std::move(responder));
}

void Despachador::despachar_cuerpo(std::string_view nombre, std::vector<std::uint8_t> cuerpo,
                                   Responder responder) const {
  const auto it = tabla_.find(nombre);
  if (it == tabla_.end()) return responder(Respuesta::fallo(rechazo_desconocido(nombre)));
  if (!it->second.acepta_cuerpo) {
    const auto& c = it->second;
    // A command without declared arguments still runs when sent a body, just as it ignores an
    // argument object; one that declares them needs the object and is refused.
    if (!c.argumentos.empty()) {
      return responder(Respuesta::fallo(
          rechazo_argumento(c.argumentos.front().nombre, c.nombre, "se esperaba un objeto")));
    }
  }
  Llamada llamada;
  llamada.cuerpo = std::move(cuerpo);
  llamada.con_cuerpo = true;
  ejecutar(it->second, std::move(llamada), std::move(responder));
}

void Despachador::despachar_mensaje(std::string_view mensaje, Responder responder) const {
  if (mensaje.size() > kMensajeMaximo) return responder(Respuesta::fallo("mensaje demasiado grande"));
  // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
  // line turns into a failure reply.
  Json m = Json::parse(mensaje, nullptr, false);
  if (m.is_discarded() || !m.is_object()) return responder(Respuesta::fallo("mensaje no válido"));
  const auto cmd = m.find("cmd");
  if (cmd == m.end() || !cmd->is_string()) return responder(Respuesta::fallo("mensaje sin comando"));
  const auto args = m.find("args");
  despachar(cmd->get_ref<const std::string&>(), args == m.end() ? Json() : *args, std::move(responder));
}

void Despachador::ejecutar(const Comando& c, Llamada llamada, Responder responder) const {
  if (c.validar) {
    // The check runs before the stop token is set, so it sees a default token that never signals a
    // stop.
    if (auto rechazo = c.validar(llamada)) return responder(std::move(*rechazo));
  }
  if (c.ejecucion == Ejecucion::EnLinea) {
    Respuesta r;
    try {
      r = c.manejador(llamada);
    } catch (...) {
      r = Respuesta::fallo(c.codigo_abrupto.empty() ? std::string("fallo interno") : c.codigo_abrupto);
    }
    return responder(std::move(r));
  }
  llamada.parar = ejecutor_.parada();
  if (c.unirse) {
    // Copies the responder instead of moving it: if unirse returns false, the pool path below
    // still needs it. The wrapper sends the reply through the main loop, whichever thread calls
    // it.
    Responder por_principal = [&ejecutor = ejecutor_, responder](Respuesta r) {
      ejecutor.en_principal([responder, r = std::move(r)] { responder(r); });
    };
    if (c.unirse(llamada, por_principal)) return;
  }
  // The work runs on the pool; the reply always goes back through the main loop.
  ejecutor_.en_fondo([&ejecutor = ejecutor_, manejador = c.manejador, abrupto = c.codigo_abrupto,
                      llamada = std::move(llamada), responder = std::move(responder)]() mutable {
    Respuesta r;
    // Catching here keeps an exception from leaving the worker's task and still gives the page a
    // reply. The command and call data are captured by value, so only the executor must outlive
    // the task.
    try {
      r = manejador(llamada);
    } catch (...) {
      r = Respuesta::fallo(abrupto);
    }
    ejecutor.en_principal([responder = std::move(responder), r = std::move(r)]() mutable { responder(r); });
  });
}

}  // namespace vquira
