/*
 * Checks a WAV file held in memory and converts its samples. comprobar_wav walks the chunks and
 * returns just the offset and length of the audio, which the caller slices out and passes to
 * muestras. The even length it requires leaves no odd byte behind.
 */
#include "voz/wav.hpp"

#include <cstring>

namespace vquira::voz {

namespace {

std::uint32_t u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
std::uint16_t u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
bool es(const std::uint8_t* p, const char (&id)[5]) {
  return std::memcmp(p, id, 4) == 0;
}

// The derived fields must agree too: 16000 samples of 2 bytes make 32000 bytes per second. Extra
// bytes after the first 16 are ignored.
bool formato_aceptado(const std::uint8_t* d, std::uint32_t tam) {
  return tam >= 16 && u16(d) == 1 /* PCM */ && u16(d + 2) == 1 && u32(d + 4) == 16'000 &&
         u32(d + 8) == 32'000 && u16(d + 12) == 2 && u16(d + 14) == 16;
}

}  // namespace

std::optional<DatosWav> comprobar_wav(std::span<const std::uint8_t> cuerpo) {
  const std::uint8_t* b = cuerpo.data();
  const std::uint64_t n = cuerpo.size();
  // The declared size leaves out the first 8 bytes: a body of 32044 bytes must state 32036.
  if (n < 12 || !es(b, "RIFF") || !es(b + 8, "WAVE") || u32(b + 4) != n - 8) return std::nullopt;

  bool formato = false;
  std::optional<DatosWav> datos;
  std::uint64_t pos = 12;
  while (pos < n) {
    if (n - pos < 8) return std::nullopt;
    const std::uint32_t tam = u32(b + pos + 4);
    const std::uint64_t inicio = pos + 8;
    if (tam > n - inicio) return std::nullopt;
    if (es(b + pos, "fmt ")) {
      formato = formato_aceptado(b + inicio, tam);  // the last one decides
    } else if (es(b + pos, "data")) {
      if (datos) return std::nullopt;
      datos = DatosWav{static_cast<std::size_t>(inicio), tam};
    }
    // Chunks are padded to an even length: a size of 5 advances 8 + 5 + 1 = 14 bytes. If the last
    // pad byte is absent, pos ends at n + 1 and is rejected below.
    pos = inicio + tam + (tam & 1u);
  }
  if (pos != n || !formato || !datos) return std::nullopt;
  if (datos->bytes % 2 != 0 || datos->bytes < kDatosMinimos || datos->bytes > kDatosMaximos)
    return std::nullopt;
  return datos;
}

std::vector<float> muestras(std::span<const std::uint8_t> datos) {
  std::vector<float> s(datos.size() / 2);
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The cast restores the sign: bytes 00 80 give -32768 and so -1.0, while FF 7F gives 32767,
    // just under 1.
    s[i] = static_cast<float>(static_cast<std::int16_t>(u16(datos.data() + 2 * i))) / 32768.0f;
  }
  return s;
}

}  // namespace vquira::voz
