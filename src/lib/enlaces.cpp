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
}  // namespace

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

Comando comando(plataforma::Abridor& abridor, Anfitriones hosts) {
  return {.nombre = "vquira_abrir_enlace",
          .argumentos = {{"url", TipoArgumento::Texto}},
          .manejador = [&abridor, hosts = std::move(hosts)](const Llamada& l) {
            const auto& url = l.args["url"].get_ref<const std::string&>();
            if (!permitido(url, hosts)) return Respuesta::fallo("enlace_no_permitido");
            if (!abridor.abrir(url)) return Respuesta::fallo("no_se_pudo_abrir");
            return Respuesta::exito();
          }};
}

}  // namespace vquira::enlaces
