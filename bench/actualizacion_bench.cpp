// Figures for the self-update: verifying a 100 MiB archive through the service's check beside the same
// algorithm written plainly with libsodium (BLAKE2b-512 of the data, then Ed25519 over the digest), in
// the same run; and the time to swap an install folder in by renames. Prints figures only.
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "actualizacion/firmante.hpp"
#include "actualizacion/minisign.hpp"
#include "actualizacion/reemplazo.hpp"

using namespace vquira::actualizacion;
namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

namespace {

double mediana_ms(int veces, const std::function<void()>& f) {
  std::vector<double> t;
  for (int i = 0; i < veces; ++i) {
    const auto a = Reloj::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(Reloj::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// An install folder of `archivos` files of `tam` bytes.
void llenar(const fs::path& d, int archivos, std::size_t tam) {
  fs::create_directories(d);
  const std::string datos(tam, 'x');
  for (int i = 0; i < archivos; ++i) std::ofstream(d / ("f" + std::to_string(i))) << datos;
}

}  // namespace

int main() {
  if (sodium_init() < 0) return 1;
  constexpr std::size_t kTam = 100u << 20;
  std::vector<std::uint8_t> datos(kTam);
  randombytes_buf(datos.data(), datos.size());
  const auto par = nuevo_par();
  const auto clave = a_base64(archivo_clave_publica(par));
  const auto firma = a_base64(archivo_firma(par, datos, "file:bench.tar.gz"));

  bool ok = true;
  const double nuestro = mediana_ms(5, [&] { ok = ok && !verificar(firma, clave, datos); });
  // The plain form: what `minisign -V` computes for a prehashed signature.
  const auto f = std::get<Firma>(leer_firma(firma));
  const double plano = mediana_ms(5, [&] {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> h{};
    crypto_generichash(h.data(), h.size(), datos.data(), datos.size(), nullptr, 0);
    ok = ok && crypto_sign_verify_detached(f.firma.data(), h.data(), h.size(), par.publica.data()) == 0;
  });
  if (!ok) {
    std::fputs("verification failed\n", stderr);
    return 1;
  }
  const double mib = static_cast<double>(kTam) / (1u << 20);
  std::printf("verify 100 MiB archive (service)      %8.1f ms  %7.0f MiB/s\n", nuestro, mib / nuestro * 1000);
  std::printf("verify 100 MiB, plain libsodium       %8.1f ms  %7.0f MiB/s\n", plano, mib / plano * 1000);
  std::printf("ratio service / plain                 %8.2f\n", nuestro / plano);

  // The swap alone (two folders exchanging names) and with a 40 MiB program folder of 200 files.
  const fs::path base = fs::temp_directory_path() / ("vquira-bench-swap-" + std::to_string(::getpid()));
  llenar(base / "instalada", 200, 200 * 1024);
  llenar(base / "nueva", 200, 200 * 1024);
  const double swap = mediana_ms(101, [&] {
    if (intercambiar(base / "nueva", base / "instalada")) ok = false;
  });
  std::printf("swap an install folder (200 files)    %8.3f ms%s\n", swap, ok ? "" : "  (failed)");
  std::error_code ec;
  fs::remove_all(base, ec);
  return ok ? 0 : 1;
}
