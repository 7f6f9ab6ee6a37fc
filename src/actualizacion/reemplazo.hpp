// Installs an unpacked update in place of the install folder: the archive is unpacked into a staging
// folder beside it, checked, and swapped in by renames, so that at every moment the install folder's
// path holds one complete copy, the old or the new.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "actualizacion/desempaque.hpp"

namespace vquira::actualizacion {

inline const char* const kErrorMover = "Failed to move the new app into place";

// Replaces `instalacion` with the archive's single top-level folder, which must hold a runnable file
// named `ejecutable`. On any failure the install folder is left as it was and the staging folder removed.
std::optional<std::string> reemplazar(std::span<const std::uint8_t> archivo,
                                      const std::filesystem::path& instalacion, std::string_view ejecutable,
                                      const LimitesDesempaque& limites = {});

// The swap alone: `nueva` takes the place of `instalacion`; the old copy ends at `nueva`'s path.
std::optional<std::string> intercambiar(const std::filesystem::path& nueva,
                                        const std::filesystem::path& instalacion);

}  // namespace vquira::actualizacion
