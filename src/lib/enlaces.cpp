/*
 * Decides whether an address sent by the page may be handed to the desktop's open tool, and hands
 * it over if so. The command tries the host list first and the signed file form of a local backend
 * second; an address that passes neither is refused before the opener is called. Both checks read
 * the raw text without decoding or normalising it, so the bytes that were checked are the bytes
 * that get opened.
 */
#include "lib/enlaces.hpp"

#include <algorithm>

#include "lib/ajustes.hpp"

namespace vquira::enlaces {

namespace {
constexpr std::string_view kEsquema = "https://";

// C0 controls, DEL, and the C1 controls U+0080..U+009F (UTF-8: C2 80..C2 9F).
bool tiene_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < s.size()) {
      const auto c = static_cast<unsigned char>(s[i + 1]);
      if (c >= 0x80 && c <= 0x9F) return true;
    }
  }
  return false;
}

bool sin_reservar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}
bool hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// One path segment as the backend writes it. Browsers read "%2e" as a dot, so an escaped dot could
// rebuild a ".." that climbs out of the signed path; the backend never escapes dots.
bool segmento_valido(std::string_view s) {
  if (s.empty() || s == "." || s == "..") return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      // Both hex digits must lie inside the segment: in "a%2" the percent sign is at 1 and 1 + 2
      // reaches the size 3, so it fails, while "a%20" has size 4 and passes.
      if (i + 2 >= s.size() || !hex(s[i + 1]) || !hex(s[i + 2])) return false;
      if (s[i + 1] == '2' && (s[i + 2] == 'e' || s[i + 2] == 'E')) return false;
      // Together with the loop's own increment this steps over the whole three-character escape.
      i += 2;
    } else if (!sin_reservar(s[i])) {
      return false;
    }
  }
  return true;
}

bool origen_de_bucle(std::string_view o) {
  for (std::string_view prefijo : {"http://127.0.0.1:", "http://localhost:", "http://[::1]:"}) {
    if (!o.starts_with(prefijo)) continue;
    const auto puerto = o.substr(prefijo.size());
    return !puerto.empty() && puerto.size() <= 5 &&
           std::all_of(puerto.begin(), puerto.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}
}  // namespace

std::string origen_archivos_local(std::string_view origen_backend) {
  return origen_de_bucle(origen_backend) ? std::string(origen_backend) : std::string();
}

bool archivo_local_permitido(std::string_view d, std::string_view origen) {
  constexpr std::string_view kRuta = "/storage/v1/object/sign/";
  constexpr std::string_view kToken = "?token=";
  // An empty origin switches this check off; without the test, every address would start with it.
  // The path that must follow begins with "/", so an origin ending in ":5432" does not match an
  // address on port 54321.
  if (origen.empty() || !d.starts_with(origen)) return false;
  auto resto = d.substr(origen.size());
  if (!resto.starts_with(kRuta)) return false;
  resto.remove_prefix(kRuta.size());
  const auto q = resto.find('?');
  if (q == std::string_view::npos) return false;
  auto ruta = resto.substr(0, q);
  const auto consulta = resto.substr(q);
  if (!consulta.starts_with(kToken) || consulta.size() == kToken.size()) return false;
  // Leaving out "&", "#" and "%" means no second parameter, fragment or escape can follow the
  // token.
  if (!std::all_of(consulta.begin() + kToken.size(), consulta.end(),
                   [](char c) { return sin_reservar(c) && c != '~'; })) {
    return false;
  }
  // At least a bucket and an object name.
  int segmentos = 0;
  // For "fotos/a.png" the first pass takes "fotos" and the second, with no slash left, takes
  // "a.png", giving 2. A doubled or trailing slash yields an empty segment, which is refused.
  for (;;) {
    const auto barra = ruta.find('/');
    if (!segmento_valido(ruta.substr(0, barra))) return false;
    ++segmentos;
    if (barra == std::string_view::npos) break;
    ruta.remove_prefix(barra + 1);
  }
  return segmentos >= 2;
}

Anfitriones anfitriones_de_ajustes() {
  return {ajustes::kEnlaceWeb,     ajustes::kEnlacePlataforma, ajustes::kEnlaceEscritorio,
          ajustes::kEnlaceBackend, ajustes::kEnlaceDrive,      ajustes::kEnlaceDocs};
}

bool permitido(std::string_view d, const Anfitriones& hosts) {
  if (d.size() < kEsquema.size() || !d.starts_with(kEsquema)) return false;
  const auto resto = d.substr(kEsquema.size());
  const auto autoridad = resto.substr(0, resto.find_first_of("/?#"));
  if (autoridad.find_first_of(":@") != std::string_view::npos) return false;
  if (tiene_control(resto)) return false;
  return std::any_of(hosts.begin(), hosts.end(), [&](const std::string& h) {
    return !h.empty() && h.size() == autoridad.size() && std::equal(h.begin(), h.end(), autoridad.begin());
  });
}

// The command keeps a reference to the opener, which must outlive it, but owns its copies of the
// hosts and the origin.
Comando comando(plataforma::Abridor& abridor, Anfitriones hosts, std::string origen_local) {
  return {.nombre = "vquira_abrir_enlace",
          .argumentos = {{"url", TipoArgumento::Texto}},
          .manejador = [&abridor, hosts = std::move(hosts),
                        origen_local = std::move(origen_local)](const Llamada& l) {
            const auto& url = l.args["url"].get_ref<const std::string&>();
            if (!permitido(url, hosts) && !archivo_local_permitido(url, origen_local)) {
              return Respuesta::fallo("enlace_no_permitido");
            }
            if (!abridor.abrir(url)) return Respuesta::fallo("no_se_pudo_abrir");
            return Respuesta::exito();
          }};
}

}  // namespace vquira::enlaces
