// One self-test step: the update channel check, the installation preferences, the screen the page
// reached and, for "actualizar", the update itself. The outside world comes in through `Entorno`
// so the step can be run against a fake page and feed.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actualizacion/feed.hpp"
#include "prueba/archivos.hpp"
#include "prueba/ui.hpp"

namespace vquira::prueba {

inline constexpr std::string_view kCanalSinConfigurar = "canal_sin_configurar";
inline constexpr std::string_view kCanalIncorrecto = "canal_incorrecto";
inline constexpr std::string_view kCarpetaYaUsada = "carpeta_ya_usada";
inline constexpr std::string_view kPasoDesconocido = "paso_desconocido";

struct Entorno {
  std::string version;                 // the running version
  std::vector<std::string> endpoints;  // the context's update endpoints
  std::string canal_esperado;          // the feed address this build must be using
  // The update check: the offer, nothing when none, or the failure.
  std::function<Resultado<std::optional<actualizacion::Oferta>>()> buscar;
  const Ui* ui = nullptr;
  int lecturas = 300;
  std::chrono::milliseconds espera{100};
  // Downloads, verifies and installs the offer; the failure text or nothing.
  std::function<std::optional<std::string>(const actualizacion::Oferta&)> instalar;
  // Starts the installed program again with the same arguments; the real one ends this process.
  std::function<void()> reiniciar;
};

Resultado<nlohmann::json> recorrer(const Entorno& entorno, const std::filesystem::path& carpeta,
                                   std::string_view paso);

// Writes the step's result (or its failed-step object) and gives the exit status. A result that
// cannot be written is reported on `errores`.
int terminar(const std::filesystem::path& carpeta, std::string_view paso, const Resultado<nlohmann::json>& r,
             std::FILE* errores);

}  // namespace vquira::prueba
