// Semantic versions (MAJOR.MINOR.PATCH, optional pre-release and build parts) and their order.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vquira::actualizacion {

struct Version {
  std::uint64_t mayor = 0, menor = 0, parche = 0;
  std::vector<std::string> previa;  // pre-release identifiers; empty for a release
  // Build metadata is parsed and dropped: it takes no part in the order.
};

// Nothing when the text is not a semantic version (no "v" prefix, no leading zeros, no blanks).
std::optional<Version> leer_version(std::string_view texto);

// The semantic-version precedence: a pre-release sorts before its release.
std::strong_ordering comparar(const Version& a, const Version& b);

}  // namespace vquira::actualizacion
