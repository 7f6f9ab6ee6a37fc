// Unpacks an update archive (gzip-compressed tar) into a staging folder, refusing anything that could
// write outside it: absolute names, ".." components, links that lead out, hard links, device files,
// pipes, and archives that unpack to more than the size or entry limits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace vquira::actualizacion {

struct LimitesDesempaque {
  std::uint64_t bytes = 2ull << 30;  // unpacked size, all entries together
  std::uint64_t entradas = 20000;
};

// `destino` must exist and be empty. Nothing when every entry was written; otherwise an error text,
// and what was written so far stays inside `destino` for the caller to remove.
std::optional<std::string> desempacar(std::span<const std::uint8_t> archivo,
                                      const std::filesystem::path& destino,
                                      const LimitesDesempaque& limites = {});

// True when a link target, read from the link's own folder, cannot leave the tree: relative and without
// any ".." component (so no chain of such links can climb either).
bool destino_de_enlace_seguro(std::string_view destino);
// True for an entry name that is relative and has no ".." component.
bool nombre_seguro(std::string_view nombre);

}  // namespace vquira::actualizacion
