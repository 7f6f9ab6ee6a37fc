// The interface files compiled into the executable (Brotli bodies) and how a request finds one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vquira {

struct ActivoEmbebido {
  std::string_view ruta;  // from the site root, without the leading "/": "assets/index-AbCd1234.js"
  std::size_t inicio;     // offset of the Brotli body in the data block
  std::size_t largo;      // length of the Brotli body
  std::size_t largo_original;
};

struct TablaActivos {
  std::span<const ActivoEmbebido> entradas;  // sorted by path
  std::span<const std::uint8_t> datos;
};

// The table generated from the interface build (defined in generated code).
const TablaActivos& tabla_activos();

// Request path → table entry, with the single-page fallbacks: the path, then ".html", then
// "/index.html", then the entry page itself.
const ActivoEmbebido* buscar_activo(const TablaActivos& t, std::string_view ruta_pedida);

// MIME type from the file name's extension.
std::string_view tipo_mime(std::string_view ruta);

// The stored body, expanded.
std::optional<std::vector<std::uint8_t>> expandir(const TablaActivos& t, const ActivoEmbebido& a);

}  // namespace vquira
