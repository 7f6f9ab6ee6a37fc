#include "actualizacion/reemplazo.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vquira::actualizacion {

namespace fs = std::filesystem;

namespace {

// A staging folder that is removed with everything in it unless told to stay.
class Preparacion {
 public:
  explicit Preparacion(fs::path ruta) : ruta_(std::move(ruta)) {}
  ~Preparacion() {
    std::error_code ec;
    if (!ruta_.empty()) fs::remove_all(ruta_, ec);
  }
  Preparacion(const Preparacion&) = delete;
  Preparacion& operator=(const Preparacion&) = delete;
  const fs::path& ruta() const { return ruta_; }

 private:
  fs::path ruta_;
};

std::optional<fs::path> crear_preparacion(const fs::path& carpeta_madre, const std::string& base) {
  std::string plantilla = (carpeta_madre / ("." + base + ".nueva-XXXXXX")).string();
  std::vector<char> buf(plantilla.begin(), plantilla.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) return std::nullopt;
  return fs::path(buf.data());
}

bool es_ejecutable(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

std::string texto_errno(const char* que, int e) {
  return std::string(que) + ": " + std::strerror(e);
}

}  // namespace

std::optional<std::string> intercambiar(const fs::path& nueva, const fs::path& instalacion) {
  // One atomic step where the file system can exchange two names.
  if (::renameat2(AT_FDCWD, nueva.c_str(), AT_FDCWD, instalacion.c_str(), RENAME_EXCHANGE) == 0) {
    return std::nullopt;
  }
  const int e = errno;
  if (e == EACCES || e == EPERM || e == EROFS) return kErrorMover;
  if (e != EINVAL && e != ENOSYS) return texto_errno(kErrorMover, e);
  // Otherwise two renames; between them the old copy sits at a known name and is put back on failure.
  const fs::path aparte = nueva.string() + ".anterior";
  if (::rename(instalacion.c_str(), aparte.c_str()) != 0) return texto_errno(kErrorMover, errno);
  if (::rename(nueva.c_str(), instalacion.c_str()) != 0) {
    const int e2 = errno;
    ::rename(aparte.c_str(), instalacion.c_str());
    return texto_errno(kErrorMover, e2);
  }
  if (::rename(aparte.c_str(), nueva.c_str()) != 0) {
    std::error_code ec;
    fs::remove_all(aparte, ec);
  }
  return std::nullopt;
}

std::optional<std::string> reemplazar(std::span<const std::uint8_t> archivo, const fs::path& instalacion,
                                      std::string_view ejecutable, const LimitesDesempaque& limites) {
  struct stat st {};
  if (::lstat(instalacion.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return "the install folder is missing: " + instalacion.string();
  }
  const auto madre = instalacion.parent_path();
  // Beside the install folder, so the swap is a rename within one file system.
  const auto ruta = crear_preparacion(madre, instalacion.filename().string());
  if (!ruta)
    return errno == EACCES || errno == EPERM || errno == EROFS ? kErrorMover
                                                               : texto_errno(kErrorMover, errno);
  Preparacion preparacion(*ruta);
  const auto desempacada = preparacion.ruta() / "archivo";
  if (::mkdir(desempacada.c_str(), 0700) != 0) return texto_errno(kErrorMover, errno);
  if (auto e = desempacar(archivo, desempacada, limites)) return e;

  std::error_code ec;
  std::vector<fs::path> raiz;
  for (const auto& d : fs::directory_iterator(desempacada, ec)) raiz.push_back(d.path());
  if (ec || raiz.size() != 1 || !fs::is_directory(fs::symlink_status(raiz.front()))) {
    return "the update archive must hold exactly one program folder";
  }
  const fs::path nueva = raiz.front();
  if (!es_ejecutable(nueva / ejecutable)) {
    return "the update archive's program folder has no program \"" + std::string(ejecutable) + "\"";
  }
  // The folder keeps the install folder's own permissions, not the staging folder's.
  ::chmod(nueva.c_str(), st.st_mode & 07777);
  if (auto e = intercambiar(nueva, instalacion)) return e;
  // The desktop and file managers notice the new version by the folder's time.
  ::utimensat(AT_FDCWD, instalacion.c_str(), nullptr, 0);
  return std::nullopt;  // the old copy goes with the staging folder
}

}  // namespace vquira::actualizacion
