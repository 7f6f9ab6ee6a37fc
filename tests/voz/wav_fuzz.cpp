// libFuzzer target for the WAV check: any byte string is refused or yields a data chunk inside the body
// whose samples lie in [-1, 1). Sanitizers catch any out-of-bounds read.
#include <cstdlib>
#include <span>

#include "voz/wav.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  using namespace vquira::voz;
  const std::span<const std::uint8_t> cuerpo(datos, n);
  const auto d = comprobar_wav(cuerpo);
  if (!d) return 0;
  if (d->inicio < 20 || d->bytes > n - d->inicio || d->bytes % 2 || d->bytes < kDatosMinimos ||
      d->bytes > kDatosMaximos) {
    std::abort();
  }
  for (const float s : muestras(cuerpo.subspan(d->inicio, d->bytes))) {
    if (!(s >= -1.0f && s < 1.0f)) std::abort();
  }
  return 0;
}
