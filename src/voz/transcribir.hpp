// On-device transcription with whisper.cpp: one fresh context and state per call, nothing kept.
#pragma once

#include <filesystem>
#include <span>
#include <stop_token>
#include <string>
#include <variant>

#include "lib/comandos.hpp"
#include "voz/modelo.hpp"

namespace vquira::voz {

// {"lang", "text"} for the samples (16 kHz mono, -1..1), or one of "huella_modelo", "ruta_modelo",
// "modelo", "transcripcion". The model is verified before anything is loaded. A stop request ends the
// work early with "transcripcion".
std::variant<Json, std::string> transcribir(const std::filesystem::path& modelo, const AjustesModelo& ajustes,
                                            std::span<const float> muestras, std::stop_token parar = {});

// Keeps whisper.cpp's and ggml's log lines off standard error (the library logs ~30 lines per load).
void silenciar_whisper();

}  // namespace vquira::voz
