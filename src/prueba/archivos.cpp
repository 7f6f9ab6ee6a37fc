/*
 * Reads and writes JSON files under a given folder: the preferences inside its "datos" subfolder
 * and the results directly in it. For the preferences, datos checks the subfolder, abrir_datos
 * opens it, and the file is then opened relative to that descriptor, without following a link, and
 * checked again once open. Failures travel as text, in a Fallo or an optional; an empty optional
 * means the write succeeded. The remaining helpers build the first preferences, an installation id
 * and the record of a failed step.
 */
#include "prueba/archivos.hpp"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "voz/descriptor.hpp"

namespace fs = std::filesystem;

namespace vquira::prueba {

namespace {

using voz::Descriptor;

// O_NONBLOCK keeps a planted FIFO from hanging the open; the kind is checked right after.
constexpr int kSinSeguir = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

std::string texto_errno(std::string_view que, int err) {
  return std::string(que) + ": " + std::system_category().message(err);
}

// Asks about the open descriptor, not the name, so a later swap of the name cannot change the
// answer. A failing fstat counts as not regular.
bool es_regular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Truncates and writes the whole text to an open regular file.
std::optional<std::string> escribir_todo(int fd, std::string_view nombre, std::string_view texto) {
  // The old content goes first, so a shorter text leaves no tail of a longer one behind.
  if (::ftruncate(fd, 0) != 0) return texto_errno(nombre, errno);
  // write may take only part of the text: if 4 of 10 bytes go out, the other 6 are sent on the
  // next turn. An interrupted call is repeated with nothing removed.
  while (!texto.empty()) {
    const ssize_t n = ::write(fd, texto.data(), texto.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return texto_errno(nombre, errno);
    }
    texto.remove_prefix(static_cast<std::size_t>(n));
  }
  // A write error that the kernel held back can still surface here, so success is reported only
  // after it.
  if (::fsync(fd) != 0) return texto_errno(nombre, errno);
  return std::nullopt;
}

// Opens (creating when missing) a regular file inside the folder `dir`, never through a link.
Resultado<int> abrir_para_escribir(int dir, const char* nombre, std::string_view redirigido) {
  // Anything already there but a regular file is refused before an open could block on it or fail
  // with a text that hides what was planted.
  struct stat st {};
  if (::fstatat(dir, nombre, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
    return Fallo{std::string(redirigido)};
  }
  // There is no O_TRUNC: the file keeps its content until it is known to be regular, and
  // escribir_todo empties it.
  const int fd = ::openat(dir, nombre, O_WRONLY | O_CREAT | kSinSeguir, 0666);
  if (fd < 0) {
    if (errno == ELOOP) return Fallo{std::string(redirigido)};
    return Fallo{texto_errno(nombre, errno)};
  }
  // Catches something other than a file that took the name between the check above and the open.
  // On success the descriptor passes to the caller.
  if (!es_regular(fd)) {
    ::close(fd);
    return Fallo{std::string(redirigido)};
  }
  return fd;
}

// The data folder opened as a descriptor (after the path checks), so later opens inside it cannot
// be sent elsewhere by a link swapped in meanwhile.
Resultado<int> abrir_datos(const fs::path& carpeta) {
  const auto d = datos(carpeta);
  if (const auto* f = std::get_if<Fallo>(&d)) return *f;
  const int fd = ::open(std::get<fs::path>(d).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // datos just saw a real folder, so either error means that the name was replaced since then.
    if (errno == ELOOP || errno == ENOTDIR) return Fallo{std::string(kDatosRedirigidos)};
    return Fallo{texto_errno("datos", errno)};
  }
  return fd;
}

}  // namespace

// Returns the subfolder, creating it when missing. The folder given must already be in canonical
// form: for "/a/b" the canonical parent is "/a/b" and passes, but a link "/l" to the same place is
// refused, because "/a/b" differs from "/l".
Resultado<fs::path> datos(const fs::path& carpeta) {
  const fs::path ruta = carpeta / "datos";
  struct stat st {};
  // stat follows links, so a dangling one gets as far as mkdir, which fails with EEXIST; the lstat
  // below then refuses it. EEXIST also covers another process creating the folder first.
  if (::stat(ruta.c_str(), &st) != 0 && ::mkdir(ruta.c_str(), 0777) != 0 && errno != EEXIST) {
    return Fallo{texto_errno("datos", errno)};
  }
  if (::lstat(ruta.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fallo{std::string(kDatosRedirigidos)};
  std::error_code ec;
  const fs::path canonica = fs::canonical(ruta, ec);
  if (ec) return Fallo{"datos: " + ec.message()};
  if (canonica.parent_path() != carpeta) return Fallo{std::string(kDatosRedirigidos)};
  return ruta;
}

// A missing file gives a null JSON value, not a failure. An empty file does fail, since it does
// not parse.
Resultado<nlohmann::json> preferencias(const fs::path& carpeta) {
  const auto dir = abrir_datos(carpeta);
  if (const auto* f = std::get_if<Fallo>(&dir)) return *f;
  const Descriptor datos_fd(std::get<int>(dir));

  struct stat st {};
  if (::fstatat(datos_fd.get(), "preferencias.json", &st, 0) != 0 && errno == ENOENT) {
    // A dangling link is not "no file yet": it is refused below.
    if (::fstatat(datos_fd.get(), "preferencias.json", &st, AT_SYMLINK_NOFOLLOW) != 0)
      return nlohmann::json();
  }
  const Descriptor fd(::openat(datos_fd.get(), "preferencias.json", O_RDONLY | kSinSeguir));
  if (!fd.abierto()) {
    if (errno == ELOOP) return Fallo{std::string(kPreferenciasRedirigidas)};
    return Fallo{texto_errno("preferencias.json", errno)};
  }
  // st is filled again from the open file, so the kind and size checked are those of what will be
  // read.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return Fallo{std::string(kPreferenciasRedirigidas)};
  if (static_cast<std::uint64_t>(st.st_size) > kPreferenciasMaximo) {
    return Fallo{"preferencias.json: archivo demasiado grande"};
  }
  std::string texto;
  std::array<char, 4096> buf{};
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fallo{texto_errno("preferencias.json", errno)};
    }
    if (n == 0) break;
    texto.append(buf.data(), static_cast<std::size_t>(n));
    // The file may grow after the size check, so the limit is applied again after each block; the
    // text never passes it by more than one buffer.
    if (texto.size() > kPreferenciasMaximo) return Fallo{"preferencias.json: archivo demasiado grande"};
  }
  try {
    return nlohmann::json::parse(texto);
  } catch (const nlohmann::json::exception& e) {
    return Fallo{e.what()};
  }
}

std::optional<std::string> escribir_preferencias(const fs::path& carpeta, const nlohmann::json& valor) {
  const auto dir = abrir_datos(carpeta);
  if (const auto* f = std::get_if<Fallo>(&dir)) return f->texto;
  const Descriptor datos_fd(std::get<int>(dir));
  const auto fd = abrir_para_escribir(datos_fd.get(), "preferencias.json", kPreferenciasRedirigidas);
  if (const auto* f = std::get_if<Fallo>(&fd)) return f->texto;
  const Descriptor archivo(std::get<int>(fd));
  return escribir_todo(archivo.get(), "preferencias.json", valor.dump());
}

std::optional<std::string> guardar(const fs::path& carpeta, std::string_view nombre,
                                   const nlohmann::json& valor) {
  // For the name "voz" the file is "resultado-voz.json".
  const std::string archivo = "resultado-" + std::string(nombre) + ".json";
  const fs::path ruta = carpeta / archivo;
  struct stat st {};
  // A dangling link fails this stat and is refused later by abrir_para_escribir with the same
  // text.
  if (::stat(ruta.c_str(), &st) == 0) {
    if (::lstat(ruta.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string(kResultadoRedirigido);
  }
  const Descriptor dir(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.abierto()) return texto_errno(carpeta.string(), errno);
  const auto fd = abrir_para_escribir(dir.get(), archivo.c_str(), kResultadoRedirigido);
  if (const auto* f = std::get_if<Fallo>(&fd)) return f->texto;
  const Descriptor salida(std::get<int>(fd));
  // Failure texts may carry bytes from file names: never let them stop the result being written.
  return escribir_todo(salida.get(), archivo,
                       valor.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

nlohmann::json preferencias_nuevas(std::string instalacion) {
  // Each inner pair starts with a string, so the JSON library builds an object and not an array of
  // arrays.
  return {{"avisos", "no"},
          {"idioma", "es-ES"},
          {"instalacion", std::move(instalacion)},
          {"tema", "dark-default"}};
}

// Hashes the folder, the clock and the process id into 64 hexadecimal digits. The clock separates
// calls within one process, and the process id separates processes that start at the same instant.
std::string id_instalacion(const fs::path& carpeta) {
  const auto ahora = std::chrono::system_clock::now().time_since_epoch();
  const auto segundos = std::chrono::duration_cast<std::chrono::seconds>(ahora);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(ahora - segundos);
  char reloj[64];
  // The fraction is padded to nine digits: 5 nanoseconds after second 12 gives "12.000000005", not
  // "12.5".
  std::snprintf(reloj, sizeof reloj, "%lld.%09lld", static_cast<long long>(segundos.count()),
                static_cast<long long>(nanos.count()));
  const std::string texto = carpeta.string() + "-" + reloj + "-" + std::to_string(::getpid());
  std::array<unsigned char, SHA256_DIGEST_LENGTH> h{};
  SHA256(reinterpret_cast<const unsigned char*>(texto.data()), texto.size(), h.data());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char b : h) {
    // High half first: the byte 0xAF becomes "af".
    hex += kHex[b >> 4];
    hex += kHex[b & 0xf];
  }
  return hex;
}

// Counts UTF-8 characters, not bytes: "año" with n = 2 gives the three bytes of "añ". The result
// points into texto, which must outlive it.
std::string_view primeros_caracteres(std::string_view texto, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t vistos = 0; i < texto.size() && vistos < n; ++vistos) {
    ++i;
    // Continuation bytes belong to the character just begun.
    while (i < texto.size() && (static_cast<unsigned char>(texto[i]) & 0xC0) == 0x80) ++i;
  }
  return texto.substr(0, i);
}

nlohmann::json paso_fallido(std::string_view texto) {
  // Cutting by characters keeps a long text from ending in the middle of one, which would leave
  // invalid UTF-8 in the JSON.
  return {{"error", std::string(primeros_caracteres(texto, 300))}, {"ok", false}};
}

}  // namespace vquira::prueba
