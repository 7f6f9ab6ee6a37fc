// The update feed: which target this build is, the feed's address, and the decision a feed answer
// leads to (no update, an offered update, or an error text for the page).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "actualizacion/version.hpp"

namespace vquira::actualizacion {

// The feed's key for this build: operating system, hyphen, processor ("linux-x86_64").
std::string_view objetivo();

// The endpoint with its placeholders ({{current_version}}, {{target}}, {{arch}}, {{bundle_type}}) filled.
std::string direccion_feed(std::string_view plantilla, std::string_view version_actual);

struct Oferta {
  std::string version;
  std::optional<std::string> fecha;  // "pub_date"
  std::optional<std::string> notas;  // "notes"
  std::string url;                   // the archive for this target
  std::string firma;                 // its minisign signature (Base64 of the signature file)
  nlohmann::json crudo;              // the feed document as received
};

struct SinNovedad {};
struct Fallo {
  std::string texto;
};
using Decision = std::variant<SinNovedad, Oferta, Fallo>;

// Feeds larger than this are refused unread.
inline constexpr std::size_t kFeedMaximo = 1u << 20;

// What an answer from the endpoint means for a program of version `actual` on target `clave`.
Decision decidir(long estado, std::string_view cuerpo, const Version& actual,
                 std::string_view clave = objetivo());

inline const char* const kErrorEstadoFeed = "update endpoint did not respond with a successful status code";

}  // namespace vquira::actualizacion
