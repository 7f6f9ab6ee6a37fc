/*
 * Offers the update service to the page as commands for checking, downloading and installing. A
 * check stores the offer it finds in the resource table and returns its number; a download looks
 * that offer up and either installs the bytes at once or stores them under a second number, which
 * a later install needs together with the first. Progress reaches the page through a numbered
 * channel that is closed whether or not the download succeeds. Failures reported by the service
 * become error replies with the service's own text.
 */
#include "actualizacion/comandos.hpp"

#include <charconv>

namespace vquira::actualizacion {

namespace {

// Keeps an offer between commands, so the page hands back a number and the download works from
// what the service found.
struct OfertaGuardada final : shell::Recurso {
  explicit OfertaGuardada(Oferta o) : oferta(std::move(o)) {}
  Oferta oferta;
};
// Keeps the downloaded archive on this side, so its bytes need not travel through the page before
// the install.
struct BytesGuardados final : shell::Recurso {
  explicit BytesGuardados(std::vector<std::uint8_t> b) : bytes(std::move(b)) {}
  std::vector<std::uint8_t> bytes;
};

// Two minutes, the upper bound for the timeout of a check; the download commands take no timeout
// argument.
constexpr std::int64_t kPlazoMaximoMs = 120000;

// Accepts 1 to UINT32_MAX. The range is tested in 64 bits before narrowing, because 4294967297
// would otherwise turn into 1 and name a different resource.
std::optional<std::uint32_t> rid(const Json& v) {
  if (!v.is_number_integer() || v.get<std::int64_t>() <= 0 || v.get<std::int64_t>() > UINT32_MAX)
    return std::nullopt;
  return v.get<std::uint32_t>();
}

// Extra request headers as a list of [name, value] pairs (or an object of names to values).
Cabeceras cabeceras(const Json& v) {
  Cabeceras r;
  if (v.is_array()) {
    // An entry that is not exactly two strings is skipped and the others are kept. Unlike the
    // object form, a list can carry the same name twice.
    for (const auto& par : v) {
      if (par.is_array() && par.size() == 2 && par[0].is_string() && par[1].is_string()) {
        r.emplace_back(par[0].get<std::string>(), par[1].get<std::string>());
      }
    }
  } else if (v.is_object()) {
    for (const auto& [k, valor] : v.items())
      if (valor.is_string()) r.emplace_back(k, valor.get<std::string>());
  }
  // Headers beyond the first 32 are dropped without an error.
  if (r.size() > 32) r.resize(32);
  return r;
}

// Progress messages to one channel, numbered as the page's channel expects, and its end.
class Emisor {
 public:
  // Holds a reference to the channels, so an emitter must not outlive them.
  Emisor(shell::Canales& c, std::uint32_t id) : canales_(c), id_(id) {}
  void operator()(const Json& evento) {
    canales_.enviar(id_, Json{{"index", indice_++}, {"message", evento}});
  }
  void cerrar() { canales_.enviar(id_, Json{{"index", indice_++}, {"end", true}}); }

 private:
  shell::Canales& canales_;
  std::uint32_t id_;
  // Messages and the end mark share this count: after three messages numbered 0 to 2, the end goes
  // out as 3.
  std::uint64_t indice_ = 0;
};

// A missing date or missing notes are sent as null, so the reply has the same keys for each offer.
Json como_json(std::uint32_t id, const Oferta& o, const std::string& actual) {
  return Json{{"rid", id},
              {"currentVersion", actual},
              {"version", o.version},
              {"date", o.fecha ? Json(*o.fecha) : Json(nullptr)},
              {"body", o.notas ? Json(*o.notas) : Json(nullptr)},
              {"rawJson", o.crudo}};
}

}  // namespace

// Reads __CHANNEL__:7 as 7. The digits must fill the whole rest of the text, so 7x is refused, as
// are an empty rest, 0 and a number too large for 32 bits.
std::optional<std::uint32_t> leer_canal(const Json& v) {
  constexpr std::string_view kPrefijo = "__CHANNEL__:";
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  if (!std::string_view(s).starts_with(kPrefijo)) return std::nullopt;
  std::uint32_t id = 0;
  const char* a = s.data() + kPrefijo.size();
  const char* b = s.data() + s.size();
  const auto [fin, ec] = std::from_chars(a, b, id);
  if (ec != std::errc{} || fin != b || a == b || id == 0) return std::nullopt;
  return id;
}

std::vector<Comando> comandos(std::shared_ptr<const ServicioActualizacion> servicio,
                              shell::Recursos& recursos, shell::Canales& canales) {
  std::vector<Comando> c;
  // The handlers share ownership of the service but hold the resource table and the channels as
  // raw pointers, so those two must outlive the returned commands.
  auto* rs = &recursos;
  auto* cs = &canales;

  c.push_back({
      .nombre = "plugin:updater|check",
      .argumentos = {{"timeout", TipoArgumento::Entero}, {"headers", TipoArgumento::Cualquiera}},
      .ejecucion = Ejecucion::Asincrona,
      .codigo_abrupto = "the update check failed",
      .manejador =
          [servicio, rs](const Llamada& l) {
            // Zero or a negative timeout becomes 1 ms, and 600000 is cut to 120000.
            const auto ms =
                std::clamp<std::int64_t>(l.args["timeout"].get<std::int64_t>(), 1, kPlazoMaximoMs);
            const auto d =
                servicio->buscar(std::chrono::milliseconds(ms), cabeceras(l.args["headers"]), l.parar);
            if (const auto* f = std::get_if<Fallo>(&d)) return Respuesta::fallo(f->texto);
            const auto* o = std::get_if<Oferta>(&d);
            // Neither a failure nor an offer is still a success, and the page is told so with
            // null.
            if (!o) return Respuesta::exito(nullptr);
            const auto id = rs->guardar(std::make_shared<OfertaGuardada>(*o));
            return Respuesta::exito(como_json(id, *o, servicio->ajustes().version));
          },
  });

  // Download, and with `instalar` the install right after; the channel is closed either way.
  auto bajar = [servicio, rs, cs](const Llamada& l, bool instalar) -> Respuesta {
    // Channel and offer are both settled before an emitter exists, so a refused call sends nothing
    // on the channel, not even an end mark.
    const auto canal = leer_canal(l.args["onEvent"]);
    const auto id = rid(l.args["rid"]);
    if (!canal) return Respuesta::fallo("onEvent is not a channel");
    const auto oferta = id ? rs->tomar_como<OfertaGuardada>(*id) : nullptr;
    if (!oferta) return Respuesta::fallo("unknown update");
    Emisor emisor(*cs, *canal);
    // Passing the emitter by reference keeps a single count. A copy would advance its own index,
    // and the end mark sent from here would start again at 0.
    auto r = servicio->bajar(oferta->oferta, std::ref(emisor), cabeceras(l.args["headers"]), l.parar);
    // The channel closes before the result is examined, so the page gets the end mark after a
    // failure too, and before any install begins.
    emisor.cerrar();
    if (const auto* f = std::get_if<Fallo>(&r)) return Respuesta::fallo(f->texto);
    auto& bytes = std::get<std::vector<std::uint8_t>>(r);
    if (instalar) {
      if (auto e = servicio->instalar(bytes)) return Respuesta::fallo(*e);
      return Respuesta::exito(nullptr);
    }
    // The archive is moved into the table without a copy, and the number returned is what the page
    // later sends as bytesRid.
    return Respuesta::exito(rs->guardar(std::make_shared<BytesGuardados>(std::move(bytes))));
  };
  const std::vector<Argumento> args_bajar = {{"onEvent", TipoArgumento::Texto},
                                             {"rid", TipoArgumento::Entero},
                                             {"headers", TipoArgumento::Cualquiera}};
  c.push_back({.nombre = "plugin:updater|download",
               .argumentos = args_bajar,
               .ejecucion = Ejecucion::Asincrona,
               .codigo_abrupto = "the update download failed",
               .manejador = [bajar](const Llamada& l) { return bajar(l, false); }});
  c.push_back({.nombre = "plugin:updater|download_and_install",
               .argumentos = args_bajar,
               .ejecucion = Ejecucion::Asincrona,
               .codigo_abrupto = "the update failed",
               .manejador = [bajar](const Llamada& l) { return bajar(l, true); }});
  c.push_back({
      .nombre = "plugin:updater|install",
      .argumentos = {{"updateRid", TipoArgumento::Entero}, {"bytesRid", TipoArgumento::Entero}},
      .ejecucion = Ejecucion::Asincrona,
      .codigo_abrupto = "the update install failed",
      .manejador =
          [servicio, rs](const Llamada& l) {
            const auto u = rid(l.args["updateRid"]);
            const auto b = rid(l.args["bytesRid"]);
            // The offer only has to exist here, since what gets installed is the stored archive.
            // It is looked up first, so an unknown update is refused before the archive is asked
            // for.
            if (!u || !rs->tomar_como<OfertaGuardada>(*u)) return Respuesta::fallo("unknown update");
            const auto bytes = b ? rs->tomar_como<BytesGuardados>(*b) : nullptr;
            if (!bytes) return Respuesta::fallo("unknown downloaded update");
            if (auto e = servicio->instalar(bytes->bytes)) return Respuesta::fallo(*e);
            return Respuesta::exito(nullptr);
          },
  });
  return c;
}

}  // namespace vquira::actualizacion
