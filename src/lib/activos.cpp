/*
 * Resolves a request path to an entry of the embedded table, names its MIME type and expands its
 * Brotli body. Lookups return pointers into the table without copying, while expansion fills a new
 * buffer owned by the caller.
 */
#include "lib/activos.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace vquira {

namespace {
const ActivoEmbebido* exacto(const TablaActivos& t, std::string_view ruta) {
  // Binary search: entries must be sorted by the same byte order that string_view's < uses, or
  // existing paths are missed.
  const auto it = std::lower_bound(t.entradas.begin(), t.entradas.end(), ruta,
                                   [](const ActivoEmbebido& a, std::string_view r) { return a.ruta < r; });
  return (it != t.entradas.end() && it->ruta == ruta) ? &*it : nullptr;
}
}  // namespace

const ActivoEmbebido* buscar_activo(const TablaActivos& t, std::string_view pedida) {
  // Query and fragment are not part of the path.
  pedida = pedida.substr(0, pedida.find_first_of("?#"));
  while (pedida.starts_with('/')) pedida.remove_prefix(1);
  if (pedida.ends_with('/')) pedida.remove_suffix(1);
  const std::string ruta = pedida.empty() ? std::string("index.html") : std::string(pedida);
  // "/guia/?x=1" becomes "guia", then tries "guia", "guia.html", "guia/index.html" and
  // "index.html". An unknown path therefore gets the entry page, and null means the table has no
  // index.html.
  for (const std::string& candidata :
       {ruta, ruta + ".html", ruta + "/index.html", std::string("index.html")}) {
    if (const auto* a = exacto(t, candidata)) return a;
  }
  return nullptr;
}

std::string_view tipo_mime(std::string_view ruta) {
  struct Par {
    std::string_view ext, mime;
  };
  static constexpr Par kTipos[] = {
      {".html", "text/html"},   {".js", "text/javascript"}, {".css", "text/css"},
      {".woff2", "font/woff2"}, {".woff", "font/woff"},     {".png", "image/png"},
      {".webp", "image/webp"},  {".svg", "image/svg+xml"},  {".json", "application/json"},
  };
  for (const auto& p : kTipos) {
    // Case-sensitive suffix test; ".json" does not end with ".js", nor ".woff2" with ".woff", so
    // the order of the pairs does not matter.
    if (ruta.ends_with(p.ext)) return p.mime;
  }
  return "application/octet-stream";
}

std::optional<std::vector<std::uint8_t>> expandir(const TablaActivos& t, const ActivoEmbebido& a) {
  if (a.inicio + a.largo > t.datos.size()) return std::nullopt;
  std::vector<std::uint8_t> salida(a.largo_original);
  // Goes in as the buffer's capacity and comes back as the bytes written, so a body shorter than
  // its declared size is refused below.
  std::size_t largo = salida.size();
  const auto r = BrotliDecoderDecompress(a.largo, t.datos.data() + a.inicio, &largo, salida.data());
  if (r != BROTLI_DECODER_RESULT_SUCCESS || largo != a.largo_original) return std::nullopt;
  return salida;
}

}  // namespace vquira
