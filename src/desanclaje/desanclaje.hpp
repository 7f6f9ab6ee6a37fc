// A copy started from a translocated (randomised, read-only) location: its repair at start, and whether
// the running copy could be replaced in place by an update.
#pragma once

#include <string_view>

#include "lib/comandos.hpp"
#include "platform/desanclaje.hpp"

namespace vquira::desanclaje {

inline constexpr std::string_view kMarca = "velmo-quira-desanclaje";
inline constexpr auto kVentanaMarca = std::chrono::seconds(120);

// The path text (invalid UTF-8 read as replacement characters) contains "/AppTranslocation/".
bool traslocado(std::string_view ruta);

// True when a fresh copy was launched and this process must end now.
bool arreglar_si_hace_falta(plataforma::Desanclaje& p);

// True when the running copy can be replaced in place.
bool aptitud(const plataforma::Desanclaje& p);

// `vquira_copia_reemplazable`: no arguments, a boolean, never fails.
Comando comando(const plataforma::Desanclaje& p);

}  // namespace vquira::desanclaje
