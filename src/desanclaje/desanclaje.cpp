/*
 * Detects a program running from a translocated path, tries to relaunch its bundle from the
 * original place, and reports whether the running copy can be replaced. The repair checks a marker
 * file, writes it, finds the original path, lifts the quarantine and launches, in that order. A
 * missing original path, a quarantine error or a failed launch gives false, and the caller goes on
 * with its normal start.
 */
#include "desanclaje/desanclaje.hpp"

namespace vquira::desanclaje {

namespace fs = std::filesystem;

namespace {

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool utf8_valido(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    unsigned minimo;
    unsigned cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      // minimo is the smallest code point that needs this length: C0 80 decodes to 0, below 0x80,
      // so it is refused as overlong.
      n = 1, minimo = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, minimo = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, minimo = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

bool traslocado(std::string_view ruta) {
  // The marker is plain ASCII, so replacing invalid sequences cannot create or break a match: looking
  // at the bytes is the same test.
  return ruta.find("/AppTranslocation/") != std::string_view::npos;
}

bool arreglar_si_hace_falta(plataforma::Desanclaje& p) {
  const auto exe = p.ejecutable();
  if (!exe || !traslocado(exe->native())) return false;
  const auto marca = p.temporal() / std::string(kMarca);
  if (const auto t = p.modificado(marca)) {
    const auto ahora = p.ahora();
    // Whole seconds; a time in the future does not block.
    if (*t <= ahora && std::chrono::duration_cast<std::chrono::seconds>(ahora - *t) < kVentanaMarca)
      return false;
  }
  // Written before the attempt, so a relaunched copy that is still translocated finds a recent
  // marker and stops instead of launching yet another.
  p.escribir(marca, "1");
  const auto origen = p.origen_montaje(*exe);
  if (!origen || !utf8_valido(*origen)) return false;
  const fs::path paquete(*origen);
  if (paquete.filename().extension() != ".app") return false;
  if (p.quitar_cuarentena(paquete) == plataforma::Cuarentena::error) return false;
  const auto estado = p.abrir_nueva_instancia(paquete);
  return estado && *estado == 0;
}

bool aptitud(const plataforma::Desanclaje& p) {
  const auto exe = p.ejecutable();
  if (!exe) return true;
  if (traslocado(exe->native())) return false;
  const auto paquete = p.paquete(*exe);
  // The root is its own parent, so a bundle path of "/" has no folder to replace it in.
  if (!paquete || !paquete->has_parent_path() || paquete->parent_path() == *paquete) return false;
  const auto modo = p.modo(paquete->parent_path());
  // One write bit is enough, whoever it belongs to: 0755 & 0222 leaves 0200, so true; 0555 leaves
  // 0, so false.
  return modo && (*modo & 0222) != 0;
}

Comando comando(const plataforma::Desanclaje& p) {
  // The handler holds p by reference, so p must outlive the command.
  return {.nombre = "vquira_copia_reemplazable",
          .manejador = [&p](const Llamada&) { return Respuesta::exito(aptitud(p)); }};
}

}  // namespace vquira::desanclaje
