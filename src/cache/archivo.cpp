#include "cache/archivo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vquira::cache {

namespace {
// Owns one file descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool cerrar() {
    const int r = ::close(fd_);
    fd_ = -1;
    return r == 0;
  }

 private:
  int fd_;
};

// Links are not followed and a FIFO in the file's place cannot block the open; only a regular file is
// read or written.
constexpr int kSinSeguirNiEsperar = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

bool es_regular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool escribir_todo(int fd, std::span<const std::uint8_t> datos) {
  std::size_t hecho = 0;
  while (hecho < datos.size()) {
    const ssize_t n = ::write(fd, datos.data() + hecho, datos.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    hecho += static_cast<std::size_t>(n);
  }
  return true;
}

Lectura leer_archivo(const std::filesystem::path& ruta, std::size_t minimo, std::size_t maximo) {
  Descriptor fd(::open(ruta.c_str(), O_RDONLY | kSinSeguirNiEsperar));
  if (fd.get() < 0) return {errno == ENOENT ? Lectura::Tipo::NoExiste : Lectura::Tipo::Fallo, {}};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const auto tam = static_cast<std::size_t>(st.st_size);
  if (tam < minimo || tam > maximo) return {Lectura::Tipo::FueraDeRango, {}};
  Lectura l{Lectura::Tipo::Ok, std::vector<std::uint8_t>(tam)};
  std::size_t hecho = 0;
  while (hecho < tam) {
    const ssize_t n = ::read(fd.get(), l.datos.data() + hecho, tam - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    hecho += static_cast<std::size_t>(n);
  }
  // The file shrank while it was read: what we have is all there is.
  l.datos.resize(hecho);
  if (hecho < minimo) return {Lectura::Tipo::FueraDeRango, {}};
  return l;
}

bool reemplazar_archivo(const std::filesystem::path& ruta, const std::filesystem::path& temporal,
                        std::span<const std::uint8_t> datos) {
  Descriptor fd(::open(temporal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kSinSeguirNiEsperar, 0600));
  if (fd.get() < 0 || !es_regular(fd.get())) return false;
  if (!escribir_todo(fd.get(), datos) || ::fsync(fd.get()) != 0 || !fd.cerrar()) return false;
  if (::rename(temporal.c_str(), ruta.c_str()) != 0) return false;
  // The rename itself reaches the disk with the folder.
  Descriptor carpeta(::open(ruta.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (carpeta.get() >= 0) ::fsync(carpeta.get());
  return true;
}

}  // namespace vquira::cache
