// The speech commands: model status, model download and transcription.
#pragma once

#include <vector>

#include "lib/comandos.hpp"
#include "platform/rutas.hpp"
#include "shell/eventos.hpp"
#include "voz/modelo.hpp"

namespace vquira::voz {

inline constexpr const char* kEventoAvance = "vquira_modelo_avance";

// `rutas` and `eventos` must outlive the commands.
std::vector<Comando> comandos(const plataforma::Rutas& rutas, shell::Eventos& eventos, AjustesModelo ajustes);

}  // namespace vquira::voz
