/*
 * Turns the process's environment and arguments into a run mode, a self-test folder and a step.
 * leer_proceso takes one snapshot and the decisions work from it, so later changes to the
 * environment do not alter them. Asking for the self-test and having a usable folder are separate
 * questions: es_modo_prueba looks only at whether a folder was named, and validar_carpeta then
 * checks it on disk.
 */
#include "lib/modo.hpp"

#include <array>
#include <cstdlib>
#include <system_error>

namespace vquira::modo {
namespace fs = std::filesystem;

Entrada leer_proceso(int argc, char** argv) {
  Entrada e;
  for (int i = 0; i < argc; ++i) e.argumentos.emplace_back(argv[i] ? argv[i] : "");
  if (const char* v = std::getenv(std::string(kVarCarpeta).c_str())) e.var_carpeta = v;
  if (const char* v = std::getenv(std::string(kVarPaso).c_str())) e.var_paso = v;
  return e;
}

std::optional<std::string> argumento(const std::vector<std::string>& argumentos, std::string_view prefijo) {
  for (const auto& a : argumentos) {
    if (std::string_view(a).starts_with(prefijo)) return a.substr(prefijo.size());
  }
  return std::nullopt;
}

bool es_utf8_valido(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // i + n is the index of the last continuation byte, so a sequence cut off by the end of the
    // text fails before it is read.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr std::array<char32_t, 4> kMinimo{0, 0x80, 0x800, 0x10000};
    // The minimum for each length refuses overlong forms: C0 AF decodes to 0x2F, below the 0x80
    // that two bytes must reach. ED A0 80 decodes to 0xD800, a surrogate, and is refused too.
    if (cp < kMinimo[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

bool es_modo_prueba(const Entrada& e) {
  // A variable that is set but empty still selects the self-test, although validar_carpeta refuses
  // an empty folder.
  return e.var_carpeta.has_value() || argumento(e.argumentos, kArgCarpeta).has_value();
}

std::optional<std::string> carpeta_dada(const Entrada& e) {
  if (e.var_carpeta) return e.var_carpeta;
  return argumento(e.argumentos, kArgCarpeta);
}

namespace {
bool tipo_propio(const fs::path& p, fs::file_type t) {
  std::error_code ec;
  // symlink_status describes the entry itself, so a link to a directory counts as a link and not
  // as a directory.
  return fs::symlink_status(p, ec).type() == t && !ec;
}
bool existe_siguiendo(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}
}  // namespace

std::optional<fs::path> validar_carpeta(const std::optional<std::string>& dada) {
  if (!dada || dada->empty()) return std::nullopt;
  const fs::path p(*dada);
  if (!p.is_absolute()) return std::nullopt;
  if (!tipo_propio(p, fs::file_type::directory)) return std::nullopt;
  if (!tipo_propio(p / ".velmo-quira-prueba", fs::file_type::regular)) return std::nullopt;
  std::error_code ec;
  const fs::path canonica = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  const fs::path datos = canonica / "datos";
  // The data folder and its preferences file may both be absent; when present they must be a real
  // directory and a real file, not links leading elsewhere.
  if (existe_siguiendo(datos)) {
    if (!tipo_propio(datos, fs::file_type::directory)) return std::nullopt;
    const fs::path prefs = datos / "preferencias.json";
    if (existe_siguiendo(prefs) && !tipo_propio(prefs, fs::file_type::regular)) return std::nullopt;
  }
  return canonica;
}

std::optional<std::string> elegir_paso(const Entrada& e) {
  std::string paso;
  // Only a missing or malformed variable falls through to the argument. A well-formed but unknown
  // value is kept and ends in nothing below, even if the argument names a valid step.
  if (e.var_paso && es_utf8_valido(*e.var_paso)) {
    paso = *e.var_paso;
  } else if (auto a = argumento(e.argumentos, kArgPaso)) {
    paso = *a;
  } else {
    paso = "primer-uso";
  }
  if (paso == "primer-uso" || paso == "actualizar" || paso == "reabrir") return paso;
  return std::nullopt;
}

}  // namespace vquira::modo
