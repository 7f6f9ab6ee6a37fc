// libFuzzer target for what the host reads from outside besides audio: addresses the page asks to open
// (the host list and the local backend's signed file addresses), cache files as found on disk, and what
// an update server sends (the feed, signatures, archives). The first byte picks the reader; sanitizers
// catch overflows, and what a reader accepts must hold what it promises.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include <unistd.h>
#include <filesystem>

#include "actualizacion/desempaque.hpp"
#include "actualizacion/feed.hpp"
#include "actualizacion/firmante.hpp"
#include "actualizacion/minisign.hpp"
#include "actualizacion/version.hpp"
#include "cache/formato.hpp"
#include "lib/enlaces.hpp"
#include "lib/modo.hpp"

namespace {

using namespace vquira;

const enlaces::Anfitriones kHosts{
    "velmo.example", "plataforma.velmo.example", "", "backend.velmo.example", "drive.example",
    "docs.example"};
constexpr std::string_view kOrigen = "http://127.0.0.1:54321";

void comprobar(bool condicion) {
  if (!condicion) std::abort();
}

void direccion(std::string_view d) {
  if (!enlaces::permitido(d, kHosts)) return;
  comprobar(d.starts_with("https://"));
  const auto resto = d.substr(8);
  const auto autoridad = resto.substr(0, resto.find_first_of("/?#"));
  comprobar(std::find(kHosts.begin(), kHosts.end(), autoridad) != kHosts.end() && !autoridad.empty());
  comprobar(std::none_of(resto.begin(), resto.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }));
}

void archivo_local(std::string_view d) {
  if (!enlaces::archivo_local_permitido(d, kOrigen)) return;
  const auto ruta = d.substr(kOrigen.size(), d.find('?') - kOrigen.size());
  comprobar(ruta.starts_with("/storage/v1/object/sign/"));
  // Nothing that a browser could resolve to a climb out of the signed path.
  std::string minusculas(ruta);
  std::transform(minusculas.begin(), minusculas.end(), minusculas.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  comprobar(minusculas.find("/../") == std::string::npos && minusculas.find("/./") == std::string::npos &&
            !minusculas.ends_with("/..") && minusculas.find("%2e") == std::string::npos &&
            minusculas.find('\\') == std::string::npos);
}

void archivo_cache(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::uint8_t, cache::kClave> kBytes{1,  2,  3,  4,  5,  6,  7,  8, 9,
                                                                  10, 11, 12, 13, 14, 15, 16, 17};
  static const cache::Clave clave(kBytes);
  if (auto texto = cache::descifrar(clave, bytes)) {
    comprobar(bytes.size() == cache::kNonce + texto->size() + cache::kEtiqueta);
    comprobar(modo::es_utf8_valido(*texto));
  }
  // What is written reads back the same.
  const std::string_view texto(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!modo::es_utf8_valido(texto)) return;
  auto archivo = cache::cifrar(clave, texto);
  comprobar(archivo.has_value());
  auto leido = cache::descifrar(clave, *archivo);
  comprobar(leido && *leido == texto);
  // One flipped bit anywhere and the file is refused.
  (*archivo)[texto.size() % archivo->size()] ^= 0x01;
  comprobar(!cache::descifrar(clave, *archivo));
}

void feed(std::string_view cuerpo) {
  static const auto actual = *actualizacion::leer_version("1.2.3");
  const auto decision = actualizacion::decidir(200, cuerpo, actual, "linux-x86_64");
  if (const auto* oferta = std::get_if<actualizacion::Oferta>(&decision)) {
    // Only a newer, well-formed version with an address and a signature is ever offered.
    const auto version = actualizacion::leer_version(oferta->version);
    comprobar(version && actualizacion::comparar(*version, actual) > 0);
    comprobar(!oferta->url.empty() && !oferta->firma.empty());
  }
}

void firma(std::string_view texto) {
  // A key made for this run: nothing the fuzzer writes may pass for its signature.
  static const std::string clave = actualizacion::archivo_clave_publica(actualizacion::nuevo_par());
  const std::string_view datos = "datos firmados";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(datos.data()),
                                            datos.size());
  (void)actualizacion::leer_clave(texto);
  comprobar(actualizacion::verificar(texto, clave, bytes).has_value());
}

// Archives unpacked into a fresh folder: nothing may appear beside it, and no link inside leads out.
void archivo(std::span<const std::uint8_t> bytes) {
  namespace fs = std::filesystem;
  static const fs::path raiz = [] {
    std::string plantilla = (fs::temp_directory_path() / "vquira-fuzz.XXXXXX").string();
    if (!::mkdtemp(plantilla.data())) std::abort();
    static std::string quitar;
    quitar = plantilla;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(quitar, ec);
    });
    return fs::path(plantilla);
  }();
  fs::remove_all(raiz);
  fs::create_directories(raiz / "destino");
  (void)actualizacion::desempacar(bytes, raiz / "destino", {.bytes = 1u << 20, .entradas = 64});
  for (const auto& e : fs::directory_iterator(raiz)) comprobar(e.path().filename() == "destino");
  for (const auto& e : fs::recursive_directory_iterator(raiz / "destino")) {
    if (e.is_symlink()) comprobar(actualizacion::destino_de_enlace_seguro(fs::read_symlink(e).string()));
    comprobar(!e.is_block_file() && !e.is_character_file() && !e.is_fifo() && !e.is_socket());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> resto(data + 1, size - 1);
  const std::string_view texto(reinterpret_cast<const char*>(resto.data()), resto.size());
  switch (data[0] % 6) {
    case 0:
      direccion(texto);
      break;
    case 1:
      archivo_local(texto);
      break;
    case 2:
      archivo_cache(resto);
      break;
    case 3:
      feed(texto);
      break;
    case 4:
      firma(texto);
      break;
    default:
      archivo(resto);
      break;
  }
  return 0;
}
