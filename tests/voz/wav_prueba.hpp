// Builds WAV bodies for the tests, field by field, so each case can break exactly one rule.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vquira::voz::prueba {

// The defaults agree with each other: 16,000 samples of 2 bytes make 32,000 bytes a second.
// Nothing is recomputed when one field changes, so a case must set the dependent ones itself.
struct Formato {
  std::uint16_t audio = 1, canales = 1;
  std::uint32_t frecuencia = 16'000, bytes_segundo = 32'000;
  std::uint16_t alineacion = 2, bits = 16;
};

// Chunks are appended in call order and nothing is checked, so broken layouts are as easy to build
// as good ones.
class Wav {
 public:
  Wav& trozo(const std::string& id, const std::vector<std::uint8_t>& datos, bool relleno = true) {
    agregar(id);
    u32(static_cast<std::uint32_t>(datos.size()));
    cuerpo_.insert(cuerpo_.end(), datos.begin(), datos.end());
    // The size field leaves out the pad byte: 3 bytes of data store size 3 but take up 8 + 3 + 1 =
    // 12 bytes.
    if (relleno && datos.size() % 2) cuerpo_.push_back(0);
    return *this;
  }
  Wav& fmt(Formato f = {}, std::size_t extra = 0) {
    std::vector<std::uint8_t> d;
    auto p16 = [&](std::uint16_t v) { d.insert(d.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    auto p32 = [&](std::uint32_t v) { p16(std::uint16_t(v)), p16(std::uint16_t(v >> 16)); };
    p16(f.audio), p16(f.canales), p32(f.frecuencia), p32(f.bytes_segundo), p16(f.alineacion), p16(f.bits);
    d.resize(d.size() + extra);
    return trozo("fmt ", d);
  }
  // n bytes of samples: a quiet saw tooth
  Wav& data(std::size_t n) {
    std::vector<std::uint8_t> d(n);
    // Odd positions are the high bytes and run from -32 to 31, which keeps samples between -8192
    // and 8191.
    for (std::size_t i = 0; i < n; ++i) d[i] = i % 2 ? std::uint8_t((i / 2 % 64) - 32) : std::uint8_t(i * 7);
    return trozo("data", d);
  }
  Wav& bytes(std::vector<std::uint8_t> b) {
    cuerpo_.insert(cuerpo_.end(), b.begin(), b.end());
    return *this;
  }
  // The whole file; `desvio` is added to the RIFF size field.
  std::vector<std::uint8_t> archivo(int desvio = 0) const {
    std::vector<std::uint8_t> a{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    a.insert(a.end(), cuerpo_.begin(), cuerpo_.end());
    // The field does not count its own 4 bytes or the "RIFF" before them: with 3,200 data bytes
    // the file has 3,244 and stores 3,236.
    const auto tam = static_cast<std::uint32_t>(a.size() - 8 + desvio);
    for (int i = 0; i < 4; ++i) a[4 + i] = std::uint8_t(tam >> (8 * i));
    return a;
  }

 private:
  void agregar(const std::string& id) { cuerpo_.insert(cuerpo_.end(), id.begin(), id.end()); }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) cuerpo_.push_back(std::uint8_t(v >> (8 * i)));
  }
  std::vector<std::uint8_t> cuerpo_;
};

inline std::vector<std::uint8_t> wav_valido(std::size_t datos) {
  return Wav().fmt().data(datos).archivo();
}

}  // namespace vquira::voz::prueba
