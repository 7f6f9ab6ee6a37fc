/*
 * Ties the update steps together: ask the feed for a decision, download the offered archive and
 * check its signature, then swap it into the install folder. Each step is a separate const call
 * that shares only the settings and the parsed running version, so the caller carries the offer
 * and then the archive from one step to the next. Failures come back as values holding a text.
 */
#include "actualizacion/servicio.hpp"

#include "actualizacion/minisign.hpp"
#include "actualizacion/reemplazo.hpp"

namespace vquira::actualizacion {

using Json = nlohmann::json;
namespace fs = std::filesystem;

ServicioActualizacion::ServicioActualizacion(AjustesServicio ajustes) : ajustes_(std::move(ajustes)) {
  // A version text that cannot be parsed counts as 0.0.0.
  actual_ = leer_version(ajustes_.version).value_or(Version{});
}

Decision ServicioActualizacion::buscar(std::chrono::milliseconds plazo, const Cabeceras& cabeceras,
                                       std::stop_token parar) const {
  PedidoHttp p{.url = direccion_feed(ajustes_.endpoint, ajustes_.version),
               .cabeceras = cabeceras,
               .plazo = plazo,
               .maximo = kFeedMaximo,
               .permitir_http = ajustes_.endpoint.starts_with("http://"),
               .accept = "application/json",
               .parar = parar};
  const auto r = obtener(p);
  if (r.error) return Fallo{*r.error};
  // The view points into r.cuerpo, so r has to stay alive while decidir reads it.
  return decidir(r.estado, std::string_view(reinterpret_cast<const char*>(r.cuerpo.data()), r.cuerpo.size()),
                 actual_);
}

std::variant<std::vector<std::uint8_t>, Fallo> ServicioActualizacion::bajar(const Oferta& oferta,
                                                                            const AlAvanzar& avance,
                                                                            const Cabeceras& cabeceras,
                                                                            std::stop_token parar) const {
  // Progress is optional: a caller that follows none passes an empty function.
  const auto avisar = [&avance](const Json& evento) {
    if (avance) avance(evento);
  };
  // No total time limit is set, so a slow but moving download may take as long as it needs; only a
  // stall of plazo_estancada ends it.
  PedidoHttp p{.url = oferta.url,
               .cabeceras = cabeceras,
               .plazo_estancada = ajustes_.plazo_estancada,
               .maximo = ajustes_.archivo_maximo,
               // An archive over plain http only when the feed itself is (the local backend).
               .permitir_http = ajustes_.endpoint.starts_with("http://"),
               .parar = parar};
  // The listeners capture locals by reference, which holds because obtener uses them only during
  // the call. A chunk of 16384 bytes gives {"event":"Progress","data":{"chunkLength":16384}}; an
  // unknown length is sent as null.
  Oyentes o{
      .al_empezar =
          [&](std::optional<std::uint64_t> largo) {
            avisar(Json{{"event", "Started"},
                        {"data", {{"contentLength", largo ? Json(*largo) : Json(nullptr)}}}});
          },
      .al_recibir =
          [&](std::size_t n) {
            avisar(Json{{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
          },
  };
  auto r = obtener(p, o);
  if (r.error) return Fallo{*r.error};
  if (r.estado < 200 || r.estado > 299)
    return Fallo{"Download request failed with status: " + std::to_string(r.estado)};
  // Finished means the transfer ended, not that the archive was accepted: the signature check
  // follows and can still return a Fallo. This event has no data member.
  avisar(Json{{"event", "Finished"}});
  if (auto e = verificar(oferta.firma, ajustes_.clave, r.cuerpo)) return Fallo{*e};
  // The body is a member of r, so without the move the whole archive would be copied into the
  // variant.
  return std::move(r.cuerpo);
}

// Does no signature check of its own; the bytes must be those bajar returned.
std::optional<std::string> ServicioActualizacion::instalar(std::span<const std::uint8_t> archivo) const {
  if (!ajustes_.instalacion) return "the running program's folder is unknown";
  std::error_code ec;
  // An error while looking at the file also counts as absent, so the folder is left alone.
  if (!fs::is_regular_file(*ajustes_.instalacion / kEntradaEscritorio, ec)) {
    return "this copy was not installed from a package, so it cannot update itself";
  }
  return reemplazar(archivo, *ajustes_.instalacion, ajustes_.ejecutable, ajustes_.limites);
}

}  // namespace vquira::actualizacion
