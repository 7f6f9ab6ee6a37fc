// Figures for the encrypted cache and the keyring: a 15 MiB cache round trip through the commands
// beside the raw cipher and a plain write+fsync of the same size, and keyring call latencies.
// Runs inside scripts/with-session (real keyring). Prints figures only.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cache/archivo.hpp"
#include "cache/comandos.hpp"
#include "lib/comandos.hpp"
#include "platform/llavero.hpp"
#include "platform/rutas.hpp"

using namespace vquira;
namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

namespace {

// Runs background and main-thread tasks at once on the calling thread. The timings therefore cover
// the whole command, and llamar can rely on the reply being there when the dispatch returns.
class Directo : public Ejecutor {
 public:
  void en_fondo(std::function<void()> t) override { t(); }
  void en_principal(std::function<void()> t) override { t(); }
};

double ms(std::function<void()> f) {
  const auto t0 = Reloj::now();
  f();
  return std::chrono::duration<double, std::milli>(Reloj::now() - t0).count();
}

// Sorts its own copy, so the caller's list keeps its order. The list must not be empty; with the 7
// or 15 entries used here, the index lands on the exact middle.
double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Turns the reply callback into a return value. This needs an executor that finishes the work
// before despachar returns, otherwise r would still be empty when it is read.
Respuesta llamar(const Despachador& d, const char* cmd, const Json& args) {
  std::optional<Respuesta> r;
  d.despachar(cmd, args, [&](Respuesta x) { r = std::move(x); });
  return *r;
}

// One AES-256-GCM pass over `n` bytes (encrypt or decrypt, tag handling included).
void gcm(bool cifrar, const unsigned char* clave, const std::vector<unsigned char>& in,
         std::vector<unsigned char>& out) {
  unsigned char nonce[12] = {};
  unsigned char tag[16] = {};
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int n = 0, f = 0;
  EVP_CipherInit_ex(c, EVP_aes_256_gcm(), nullptr, clave, nonce, cifrar ? 1 : 0);
  EVP_CipherUpdate(c, out.data(), &n, in.data(), static_cast<int>(in.size()));
  // OpenSSL wants the expected GCM tag before the final step when decrypting, but can hand out the
  // computed tag only after that step when encrypting, so the two calls sit on opposite sides of
  // it.
  if (!cifrar) EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag);
  EVP_CipherFinal_ex(c, out.data() + n, &f);
  if (cifrar) EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag);
  EVP_CIPHER_CTX_free(c);
}

}  // namespace

int main() {
  constexpr std::size_t kTam = 15u << 20;
  constexpr int kVueltas = 7;
  // mkdtemp writes the generated name over the X characters, so it needs a named, writable string.
  std::string plantilla = (fs::temp_directory_path() / "vquira-bench.XXXXXX").string();
  const fs::path tmp = ::mkdtemp(plantilla.data());

  auto& ll = plataforma::llavero_del_sistema();
  plataforma::RutasFijas rutas;
  rutas.datos = tmp;
  Directo ej;
  Despachador d(cache::comandos(ll, rutas), ej);

  std::string texto(kTam, 'a');
  // 7919 leaves 15 when divided by 26, and 15 shares no factor with 26, so the text runs a, p, e,
  // t and so on through the whole alphabet before it repeats.
  for (std::size_t i = 0; i < kTam; ++i) texto[i] = static_cast<char>('a' + (i * 7919) % 26);
  const Json guardar{{"userId", "bench"}, {"value", texto}};
  const Json leer{{"userId", "bench"}};
  // This write is not timed. It stops the run early if the cache cannot be written, and it keeps
  // whatever only a first write has to do out of the figures.
  if (!llamar(d, "vquira_cache_guardar", guardar).ok) {
    std::puts("cache write failed (no keyring?)");
    return 1;
  }

  std::vector<double> escribir, lectura, vuelta;
  // Each read follows the write of its own round. The round trip is summed per round, so its
  // median need not equal the two separate medians added together.
  for (int i = 0; i < kVueltas; ++i) {
    const double e = ms([&] { llamar(d, "vquira_cache_guardar", guardar); });
    const double l = ms([&] { llamar(d, "vquira_cache_leer", leer); });
    escribir.push_back(e);
    lectura.push_back(l);
    vuelta.push_back(e + l);
  }

  // The same work without the commands: cipher both ways, write+fsync and read back a plain file.
  std::vector<unsigned char> claro(texto.begin(), texto.end()), otro(kTam + 16);
  unsigned char clave[32];
  RAND_bytes(clave, sizeof clave);
  std::vector<double> cifra, disco;
  const auto plano = tmp / "plano";
  for (int i = 0; i < kVueltas; ++i) {
    cifra.push_back(ms([&] {
      gcm(true, clave, claro, otro);
      // This pass reads the plaintext again and not the output of the first one; the result is
      // discarded, and only the time to process the bytes matters.
      gcm(false, clave, claro, otro);
    }));
    // The fsync belongs inside the timed part, as without it the write could end in the page cache
    // and look far too quick.
    disco.push_back(ms([&] {
      const int fd = ::open(plano.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      cache::escribir_todo(fd, claro);
      ::fsync(fd);
      ::close(fd);
      cache::leer_archivo(plano, 0, kTam);
    }));
  }
  const double base = mediana(cifra) + mediana(disco);
  std::printf("cache round trip, 15 MiB (median of %d):\n", kVueltas);
  std::printf("  vquira_cache_guardar        %8.1f ms\n", mediana(escribir));
  std::printf("  vquira_cache_leer           %8.1f ms\n", mediana(lectura));
  std::printf("  round trip                  %8.1f ms\n", mediana(vuelta));
  // Both passes together handle 2 x 15.73 MB, so a median of 20 ms would print about 1573 MB/s.
  // The unit is 1e6 bytes, while the size above is in MiB.
  std::printf("  raw AES-256-GCM enc+dec     %8.1f ms  (%.0f MB/s per pass)\n", mediana(cifra),
              2.0 * kTam / 1e6 / (mediana(cifra) / 1e3));
  std::printf("  plain write+fsync+read      %8.1f ms\n", mediana(disco));
  std::printf("  ratio round trip / raw      %8.2f\n", mediana(vuelta) / base);

  // Keyring latencies, 32-byte and 64 KiB items.
  for (std::size_t n : {std::size_t{32}, std::size_t{65536}}) {
    std::vector<std::uint8_t> datos(n, 0x5A);
    std::vector<double> agregar, buscar, borrar;
    // Each round deletes the item it added, so the next add starts without it and the last round
    // leaves nothing behind.
    for (int i = 0; i < 15; ++i) {
      agregar.push_back(ms([&] { ll.agregar("com.lumar.velmoQuira", "vquira_bench", datos); }));
      buscar.push_back(ms([&] { ll.buscar("com.lumar.velmoQuira", "vquira_bench"); }));
      borrar.push_back(ms([&] { ll.borrar("com.lumar.velmoQuira", "vquira_bench"); }));
    }
    std::printf("keyring, %zu-byte item (median of 15): add %.1f ms, lookup %.1f ms, delete %.1f ms\n", n,
                mediana(agregar), mediana(buscar), mediana(borrar));
  }
  fs::remove_all(tmp);
  return 0;
}
