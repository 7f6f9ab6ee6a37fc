/*
 * Provides the three cache commands: read, save and delete one encrypted file per user id. The id
 * is turned into a path, the key comes from the secret store, and the format code encrypts or
 * decrypts between the command's text and the file. Helpers return either a value or an error
 * code, and the commands pass that code on as their failure.
 */
#include "cache/comandos.hpp"

#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <variant>

#include "cache/archivo.hpp"
#include "cache/formato.hpp"
#include "lib/contexto.hpp"
#include "llavero/sesion.hpp"

namespace vquira::cache {

namespace fs = std::filesystem;
using plataforma::Estado;

namespace {

constexpr const char* kNoValida = "cache_no_valida";
constexpr const char* kNoDisponible = "cache_no_disponible";

// A value or the error code that replaces it.
template <typename T>
using O = std::variant<T, const char*>;

// The id is checked before the folder is looked up, so a bad id gives "usuario_no_valido" even
// when no folder is available.
O<fs::path> ruta_cache(const plataforma::Rutas& rutas, std::string_view id) {
  const auto nombre = nombre_archivo(id);
  if (!nombre) return "usuario_no_valido";
  const auto carpeta = rutas.datos_app(kIdentificador);
  if (!carpeta) return "carpeta_cache";
  return *carpeta / *nombre;
}

// The key, created from the system's random source the first time it is needed.
std::variant<std::unique_ptr<Clave>, const char*> clave_cache(plataforma::Llavero& ll) {
  auto s = ll.buscar(llavero::kServicio, kCuentaClave);
  if (s.estado == Estado::Ok) {
    // The fixed-size span below needs exactly kClave bytes. A stored key of another size is
    // reported and not replaced.
    if (s.datos.size() != kClave) return "clave_cache_no_valida";
    auto c = std::make_unique<Clave>(std::span<const std::uint8_t, kClave>(s.datos.data(), kClave));
    // Clave has taken its own copy by now, so this one can be cleared.
    std::fill(s.datos.begin(), s.datos.end(), 0);
    return c;
  }
  // Only a definite "not found" may lead to a new key. Creating one when the store merely failed
  // to answer could leave the existing files encrypted under a key no longer in use.
  if (s.estado != Estado::NoEncontrado) return "llavero_no_disponible";
  std::array<std::uint8_t, kClave> nueva{};
  if (RAND_bytes(nueva.data(), kClave) != 1) return "llavero_no_disponible";
  auto c = std::make_unique<Clave>(nueva);
  // The new key is handed out only once the store has accepted it; otherwise a file could be
  // written that no later run can decrypt.
  const bool ok = ll.agregar(llavero::kServicio, kCuentaClave, nueva) == Estado::Ok;
  nueva.fill(0);
  if (!ok) return "llavero_no_disponible";
  return c;
}

// A missing file is a success without a value, and it returns before the key is touched, so
// reading an empty cache does not create one. If the file exists but its key is gone, a new key is
// made, decryption fails and the answer is kNoValida.
Respuesta leer(plataforma::Llavero& ll, const plataforma::Rutas& rutas, std::string_view id) {
  auto ruta = ruta_cache(rutas, id);
  if (auto* e = std::get_if<const char*>(&ruta)) return Respuesta::fallo(*e);
  // The lower bound covers the nonce alone; a file too short to hold the tag as well is refused by
  // descifrar.
  const auto archivo = leer_archivo(std::get<fs::path>(ruta), kNonce, kArchivoMaximo);
  switch (archivo.tipo) {
    case Lectura::Tipo::NoExiste:
      return Respuesta::exito();
    case Lectura::Tipo::FueraDeRango:
      return Respuesta::fallo(kNoValida);
    case Lectura::Tipo::Fallo:
      return Respuesta::fallo(kNoDisponible);
    case Lectura::Tipo::Ok:
      break;
  }
  auto clave = clave_cache(ll);
  if (auto* e = std::get_if<const char*>(&clave)) return Respuesta::fallo(*e);
  auto texto = descifrar(*std::get<std::unique_ptr<Clave>>(clave), archivo.datos);
  if (!texto) return Respuesta::fallo(kNoValida);
  return Respuesta::exito(std::move(*texto));
}

Respuesta guardar(plataforma::Llavero& ll, const plataforma::Rutas& rutas, std::string_view id,
                  std::string_view valor) {
  // Checked first, so an oversized text creates neither folder nor key. It also bounds the length
  // that cifrar casts to int.
  if (valor.size() > kTextoMaximo) return Respuesta::fallo("cache_demasiado_grande");
  auto ruta = ruta_cache(rutas, id);
  if (auto* e = std::get_if<const char*>(&ruta)) return Respuesta::fallo(*e);
  const auto& destino = std::get<fs::path>(ruta);
  std::error_code ec;
  fs::create_directories(destino.parent_path(), ec);
  if (ec) return Respuesta::fallo("carpeta_cache");
  auto clave = clave_cache(ll);
  if (auto* e = std::get_if<const char*>(&clave)) return Respuesta::fallo(*e);
  const auto archivo = cifrar(*std::get<std::unique_ptr<Clave>>(clave), valor);
  if (!archivo) return Respuesta::fallo(kNoValida);
  // The temporary file sits in the same folder so that the final rename stays within one file
  // system: "x.cache" is written as "x.cache.tmp" first.
  auto temporal = destino;
  temporal += ".tmp";
  if (!reemplazar_archivo(destino, temporal, *archivo)) return Respuesta::fallo(kNoDisponible);
  return Respuesta::exito();
}

Respuesta borrar(const plataforma::Rutas& rutas, std::string_view id) {
  auto ruta = ruta_cache(rutas, id);
  if (auto* e = std::get_if<const char*>(&ruta)) return Respuesta::fallo(*e);
  // A file that is already gone counts as deleted, so repeating the command succeeds. The key
  // stays in the store, as other ids' files use it too.
  if (::unlink(std::get<fs::path>(ruta).c_str()) != 0 && errno != ENOENT)
    return Respuesta::fallo(kNoDisponible);
  return Respuesta::exito();
}

// The argument must be present and be a string: get_ref throws for another type. The reference
// points into the call and is valid only as long as it is.
const std::string& texto(const Llamada& l, const char* nombre) {
  return l.args[nombre].get_ref<const std::string&>();
}

}  // namespace

// The handlers keep references to the store and the paths, so both must outlive the returned
// commands.
std::vector<Comando> comandos(plataforma::Llavero& ll, const plataforma::Rutas& rutas) {
  std::vector<Comando> c;
  c.push_back({.nombre = "vquira_cache_leer",
               .argumentos = {{"userId", TipoArgumento::Texto}},
               .manejador = [&ll, &rutas](const Llamada& l) { return leer(ll, rutas, texto(l, "userId")); }});
  c.push_back({.nombre = "vquira_cache_guardar",
               .argumentos = {{"userId", TipoArgumento::Texto}, {"value", TipoArgumento::Texto}},
               .manejador = [&ll, &rutas](const Llamada& l) {
                 return guardar(ll, rutas, texto(l, "userId"), texto(l, "value"));
               }});
  c.push_back({.nombre = "vquira_cache_borrar",
               .argumentos = {{"userId", TipoArgumento::Texto}},
               .manejador = [&rutas](const Llamada& l) { return borrar(rutas, texto(l, "userId")); }});
  return c;
}

}  // namespace vquira::cache
