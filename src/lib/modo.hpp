// Run-mode choice: normal or installed self-test, decided once from the environment and the arguments.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vquira::modo {

inline constexpr std::string_view kVarCarpeta = "VELMO_QUIRA_PRUEBA";
inline constexpr std::string_view kVarPaso = "VELMO_QUIRA_PRUEBA_PASO";
inline constexpr std::string_view kArgCarpeta = "--velmo-quira-prueba=";
inline constexpr std::string_view kArgPaso = "--velmo-quira-paso=";

// Everything the mode decision reads, captured once at start.
struct Entrada {
  std::vector<std::string> argumentos;  // the program path first, as raw bytes
  std::optional<std::string> var_carpeta;
  std::optional<std::string> var_paso;  // raw bytes; invalid UTF-8 counts as absent
};

Entrada leer_proceso(int argc, char** argv);

// Remainder of the first argument that begins with the prefix (exact bytes), the program path included.
std::optional<std::string> argumento(const std::vector<std::string>& argumentos, std::string_view prefijo);

bool es_utf8_valido(std::string_view bytes);

bool es_modo_prueba(const Entrada& e);

// The self-test folder as given: the variable wins over the argument.
std::optional<std::string> carpeta_dada(const Entrada& e);

// The folder checks in order; the canonical path when all pass.
std::optional<std::filesystem::path> validar_carpeta(const std::optional<std::string>& dada);

// The step, or nothing when it is not one of the three known values.
std::optional<std::string> elegir_paso(const Entrada& e);

}  // namespace vquira::modo
