/*
 * Builds the application context from the build settings: one default window, the service origins,
 * the update channel, the embedded assets and the bridge script's hash. The origins and hashes are
 * the two inputs politica_contenido needs to write the content security policy.
 */
#include "lib/contexto.hpp"

#include "lib/ajustes.hpp"
#include "shell/puente_script.hpp"

namespace vquira {

std::string origen_de(std::string_view url) {
  const auto esquema = url.find("://");
  if (esquema == std::string_view::npos) return std::string(url);
  const auto barra = url.find('/', esquema + 3);
  return std::string(url.substr(0, barra));
}

Origenes origenes_de_ajustes() {
  return Origenes{
      .backend = origen_de(ajustes::kBackendUrl),
      .backend_ws = origen_de(ajustes::kBackendWsUrl),
      .plataforma = origen_de(ajustes::kPlataformaUrl),
      .asistente = origen_de(ajustes::kAsistenteUrl),
      .web = origen_de(ajustes::kWebUrl),
  };
}

std::string politica_contenido(const Origenes& o, const std::vector<std::string>& hashes_scripts) {
  std::string script = "script-src 'self'";
  // script-src has no 'unsafe-inline', so an inline script needs its hash listed here; the quotes
  // are added here, so hashes come without them.
  for (const auto& h : hashes_scripts) script += " '" + h + "'";
  std::string p;
  p += "default-src 'self'; ";
  p += script + "; ";
  p += "style-src 'self' 'unsafe-inline'; ";
  p += "img-src 'self' data: blob: " + o.backend + " " + o.plataforma + " " + o.web + "; ";
  p += "media-src 'self' blob: " + o.backend + " " + o.plataforma + "; ";
  p += "connect-src 'self' " + std::string(kOrigenesCanal) + " " + o.backend + " " + o.backend_ws + " " +
       o.plataforma + " " + o.asistente + " " + o.web + "; ";
  p += "font-src 'self' data:";
  return p;
}

ContextoApp construir_contexto() {
  ContextoApp c;
  c.ventanas.push_back(VentanaConfig{});
  c.origenes = origenes_de_ajustes();
  c.actualizacion.endpoints = {ajustes::kActualizacionUrl};
  c.actualizacion.pubkey = ajustes::kActualizacionClave;
  c.activos = &tabla_activos();
  c.hashes_scripts = {hash_csp_puente()};
  return c;
}

}  // namespace vquira
