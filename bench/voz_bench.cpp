// Speech benchmark: the whole transcription command (verify + load + run) beside a bare full
// transcription on an already loaded context in the same run, the real-time factor, and Verify's throughput.
//   vquira_voz_bench DATA_FOLDER [ROUNDS]   (the model at DATA_FOLDER/<identifier>/ggml-base-q5_1.bin)
#include <whisper.h>

#include <openssl/evp.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "lib/contexto.hpp"
#include "voz/comandos.hpp"
#include "voz/transcribir.hpp"
#include "voz/wav.hpp"

using namespace vquira;
namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

namespace {

// Does all work on the calling thread, so the time taken around the dispatch covers the entire
// command and the reply has arrived when it ends.
class Directo : public Ejecutor {
 public:
  void en_fondo(std::function<void()> t) override { t(); }
  void en_principal(std::function<void()> t) override { t(); }
};
// Discards the events that the commands emit, since nothing listens to them in this program.
class SinEventos : public shell::Eventos {
 public:
  void emitir(std::string, Json) override {}
};

// 10 s of speech-like sound: a few tones with a syllable-rate envelope.
std::vector<std::uint8_t> clip(double segundos) {
  // The file is a 44-byte header plus two bytes per sample: 10 s gives 160,000 samples and 320,044
  // bytes.
  const auto n = static_cast<std::size_t>(segundos * 16'000);
  std::vector<std::uint8_t> w(44 + 2 * n);
  // WAV numbers are little-endian, so the lowest byte is stored first whatever the machine's own
  // order is.
  auto u32 = [&](std::size_t o, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) w[o + i] = std::uint8_t(v >> (8 * i));
  };
  // The copy goes by count because the literal contains zero bytes. Those four hold the place of
  // the RIFF size, which the next line sets to the file length minus 8.
  std::copy_n("RIFF\0\0\0\0WAVEfmt ", 16, w.begin());
  u32(4, static_cast<std::uint32_t>(w.size() - 8));
  // Neighbouring 16-bit fields are written as one number with the first in the low half: PCM
  // format and one channel, then two bytes per frame and 16 bits per sample. The 32,000 is the
  // byte rate, 16,000 samples of two bytes.
  u32(16, 16), u32(20, 1 | 1 << 16), u32(24, 16'000), u32(28, 32'000), u32(32, 2 | 16 << 16);
  std::copy_n("data", 4, w.begin() + 36);
  u32(40, static_cast<std::uint32_t>(2 * n));
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 16'000;
    // The two tones reach at most 1.5 together and the squared envelope stays between 0 and 1, so
    // the scaled sample keeps within 13,500, inside the 16-bit range. The envelope peaks four
    // times a second.
    const double v = (std::sin(2 * M_PI * 220 * t) + 0.5 * std::sin(2 * M_PI * 660 * t)) *
                     std::pow(std::sin(M_PI * 4 * t), 2);
    const auto s = static_cast<std::int16_t>(9'000 * v);
    w[44 + 2 * i] = std::uint8_t(s), w[45 + 2 * i] = std::uint8_t(s >> 8);
  }
  return w;
}

std::string sha256_archivo(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  const std::string d{std::istreambuf_iterator<char>(f), {}};
  unsigned char h[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(d.data(), d.size(), h, &n, EVP_sha256(), nullptr);
  std::string s;
  // Each byte gives two digits, high half first, so 0x5A becomes 5a.
  for (unsigned int i = 0; i < n; ++i) s += "0123456789abcdef"[h[i] >> 4], s += "0123456789abcdef"[h[i] & 15];
  return s;
}

template <class F>
double segundos(F&& f) {
  const auto t0 = Reloj::now();
  f();
  return std::chrono::duration<double>(Reloj::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATA_FOLDER [ROUNDS]\n", argv[0]);
    return 2;
  }
  // Text that is not a number reads as 0 and is raised to 1, so at least one round replaces the
  // large starting values of the minimums.
  const int rondas = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  plataforma::RutasFijas rutas;
  rutas.datos = argv[1];
  const fs::path modelo = fs::path(argv[1]) / std::string(kIdentificador) / voz::kArchivoModelo;
  // Size and digest come from the model file itself, so the check is measured against values that
  // match whichever model lies there.
  const voz::AjustesModelo ajustes{"", fs::file_size(modelo), sha256_archivo(modelo)};
  voz::silenciar_whisper();

  double verificar = 1e9;
  for (int i = 0; i < rondas; ++i)
    verificar = std::min(verificar, segundos([&] { voz::verificar(modelo, ajustes); }));

  Directo ej;
  SinEventos ev;
  Despachador d(voz::comandos(rutas, ev, ajustes), ej);
  const double duracion = 10.0;
  const auto wav = clip(duracion);
  // The bare run must get the same samples as the command, so they are cut from the same clip,
  // using the start and length found in its header.
  const auto datos = voz::comprobar_wav(wav);
  const auto muestras = voz::muestras(std::span(wav).subspan(datos->inicio, datos->bytes));

  whisper_context_params cp = whisper_context_default_params();
  cp.use_gpu = false;
  // This variant loads the model without a decoding state, and each round below creates and frees
  // its own.
  whisper_context* ctx = whisper_init_from_file_with_params_no_state(modelo.c_str(), cp);
  if (!ctx) return 1;
  whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  p.greedy.best_of = 1;
  // A null language makes whisper detect the language itself, which is part of the measured work.
  p.language = nullptr;
  p.print_special = p.print_progress = p.print_realtime = p.print_timestamps = false;

  double comando = 1e9, desnudo = 1e9;
  for (int i = 0; i < rondas; ++i) {
    bool ok = false;
    comando = std::min(comando, segundos([&] {
                         d.despachar_cuerpo("vquira_transcribir", wav, [&](Respuesta r) { ok = r.ok; });
                       }));
    // A command that failed may have stopped early, so its time would say nothing and the run
    // ends.
    if (!ok) return 1;
    // The same work minus verify and load: a fresh state (as the command makes) on the loaded context,
    // so both decode the same tokens.
    desnudo = std::min(desnudo, segundos([&] {
                         whisper_state* estado = whisper_init_state(ctx);
                         whisper_full_with_state(ctx, estado, p, muestras.data(),
                                                 static_cast<int>(muestras.size()));
                         whisper_free_state(estado);
                       }));
  }
  whisper_free(ctx);

  const double mb = static_cast<double>(ajustes.bytes) / 1e6;
  std::printf("model: %.1f MB, clip: %.0f s, rounds: %d (minimum of each)\n", mb, duracion, rondas);
  std::printf("verify:            %.3f s  (%.0f MB/s)\n", verificar, mb / verificar);
  std::printf("command total:     %.3f s  (verify + load + run)\n", comando);
  std::printf("bare run:          %.3f s  (loaded context, fresh state)\n", desnudo);
  // The command's time includes verifying and loading, the bare one does not: 2.6 s against 2.0 s
  // would print 1.30.
  std::printf("ratio:             %.2f x  (aim <= 1.3)\n", comando / desnudo);
  // A command of 4 s on the 10 s clip would print 0.400.
  std::printf("real-time factor:  %.3f    (command; aim < 0.5)\n", comando / duracion);
  return 0;
}
