// The local signing tool: makes the machine's own update key pair (never committed) and signs archives
// with it, for `make run`'s backend and the tests. Release archives are signed elsewhere.
//
//   vquira-firmar clave DIR            key pair in DIR if missing; prints the public key setting
//   vquira-firmar firmar DIR ARCHIVO   prints the archive's signature as the feed carries it
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "actualizacion/firmante.hpp"

using namespace vquira::actualizacion;
namespace fs = std::filesystem;

namespace {

std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// The secret file holds the key id and the secret key, in Base64, readable by its owner only.
bool guardar(const fs::path& dir, const ParDeClaves& p) {
  std::vector<std::uint8_t> b(p.id.begin(), p.id.end());
  b.insert(b.end(), p.secreta.begin(), p.secreta.end());
  const auto sec = dir / "firma.sec";
  const auto tmp = dir / "firma.sec.tmp";
  const mode_t antes = ::umask(077);
  bool ok = static_cast<bool>(std::ofstream(tmp, std::ios::trunc) << a_base64(b) << "\n");
  ::umask(antes);
  ok = ok && static_cast<bool>(std::ofstream(dir / "firma.pub", std::ios::trunc) << archivo_clave_publica(p));
  std::error_code ec;
  if (ok) fs::rename(tmp, sec, ec);
  return ok && !ec;
}

std::optional<ParDeClaves> cargar(const fs::path& dir) {
  const auto texto = leer(dir / "firma.sec");
  std::vector<std::uint8_t> b(texto.size());
  std::size_t n = 0;
  if (texto.empty() ||
      sodium_base642bin(b.data(), b.size(), texto.data(), texto.size(), "\n", &n, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      n != 8 + crypto_sign_SECRETKEYBYTES) {
    return std::nullopt;
  }
  ParDeClaves p;
  std::copy_n(b.begin(), 8, p.id.begin());
  std::copy_n(b.begin() + 8, crypto_sign_SECRETKEYBYTES, p.secreta.begin());
  crypto_sign_ed25519_sk_to_pk(p.publica.data(), p.secreta.data());
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  const std::string orden = argc > 1 ? argv[1] : "";
  if (orden == "clave" && argc == 3) {
    const fs::path dir = argv[2];
    std::error_code ec;
    fs::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
    auto par = cargar(dir);
    if (!par) {
      par = nuevo_par();
      if (!guardar(dir, *par)) {
        std::fprintf(stderr, "vquira-firmar: cannot write the key pair in %s\n", dir.c_str());
        return 1;
      }
    }
    std::printf("%s\n", a_base64(archivo_clave_publica(*par)).c_str());
    return 0;
  }
  if (orden == "firmar" && argc == 4) {
    const auto par = cargar(argv[2]);
    if (!par) {
      std::fprintf(stderr, "vquira-firmar: no key pair in %s\n", argv[2]);
      return 1;
    }
    const auto datos = leer(argv[3]);
    const std::span<const std::uint8_t> b(reinterpret_cast<const std::uint8_t*>(datos.data()), datos.size());
    const auto nombre = fs::path(argv[3]).filename().string();
    std::printf("%s\n", a_base64(archivo_firma(*par, b, "file:" + nombre)).c_str());
    return 0;
  }
  std::fputs("usage: vquira-firmar clave DIR | vquira-firmar firmar DIR ARCHIVE\n", stderr);
  return 2;
}
