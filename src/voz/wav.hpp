// The one WAV format voice notes come in (16 kHz, mono, 16-bit PCM): container check and samples.
// Pure functions over the body's bytes; every read is bounds-checked, whatever the body holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vquira::voz {

inline constexpr std::size_t kDatosMinimos = 3'200;       // 0.1 s
inline constexpr std::size_t kDatosMaximos = 38'400'000;  // 1,200 s

// Where the samples of an accepted body are.
struct DatosWav {
  std::size_t inicio = 0;
  std::size_t bytes = 0;
};

// The data chunk of an accepted body; nothing when any rule of the format is broken.
std::optional<DatosWav> comprobar_wav(std::span<const std::uint8_t> cuerpo);

// Each little-endian signed 16-bit sample s becomes s / 32768.
std::vector<float> muestras(std::span<const std::uint8_t> datos);

}  // namespace vquira::voz
