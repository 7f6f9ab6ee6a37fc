// The self-test folder's files: the data folder, the installation preferences and the result files.
// Nothing here follows a link planted in the folder: every open is relative to a folder descriptor and
// refuses links, and the kind of what was opened is checked on the descriptor itself.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vquira::prueba {

struct Fallo {
  std::string texto;
  bool operator==(const Fallo&) const = default;
};

template <class T>
using Resultado = std::variant<T, Fallo>;

inline constexpr std::string_view kDatosRedirigidos = "datos_redirigidos";
inline constexpr std::string_view kPreferenciasRedirigidas = "preferencias_redirigidas";
inline constexpr std::string_view kResultadoRedirigido = "resultado_redirigido";

// Preferences files larger than this are refused unread.
inline constexpr std::size_t kPreferenciasMaximo = 64u * 1024u;

// The data folder inside the self-test folder, created when missing.
Resultado<std::filesystem::path> datos(const std::filesystem::path& carpeta);

// The preferences as written, or null when there is no file yet.
Resultado<nlohmann::json> preferencias(const std::filesystem::path& carpeta);

// Writes the preferences as compact JSON, creating or replacing the file. Nothing on success.
std::optional<std::string> escribir_preferencias(const std::filesystem::path& carpeta,
                                                 const nlohmann::json& valor);

// Writes "resultado-" + nombre + ".json" as JSON with two-space indentation. Nothing on success.
std::optional<std::string> guardar(const std::filesystem::path& carpeta, std::string_view nombre,
                                   const nlohmann::json& valor);

// A fresh set of installation preferences with the given installation id.
nlohmann::json preferencias_nuevas(std::string instalacion);

// The installation id: SHA-256 (lowercase hex) of folder, "-", clock reading, "-", process id.
std::string id_instalacion(const std::filesystem::path& carpeta);

// The failed-step object; the text cut to its first 300 characters (whole UTF-8 sequences).
nlohmann::json paso_fallido(std::string_view texto);

// The first `n` characters of a text, never splitting a UTF-8 sequence.
std::string_view primeros_caracteres(std::string_view texto, std::size_t n);

}  // namespace vquira::prueba
