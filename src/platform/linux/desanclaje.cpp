/*
 * Answers the questions of the Desanclaje interface on Linux. Program and temporary paths come
 * from the system's Rutas object, file times and modes come from stat, and the operations about
 * translocation and quarantine give fixed answers without touching the system.
 */
#include "platform/desanclaje.hpp"

#include <sys/stat.h>

#include <fstream>

#include "platform/rutas.hpp"

namespace vquira::plataforma {

namespace fs = std::filesystem;

namespace {

class DesanclajeLinux final : public Desanclaje {
 public:
  std::optional<fs::path> ejecutable() const override { return rutas_del_sistema().ejecutable(); }
  std::optional<fs::path> paquete(const fs::path& exe) const override {
    if (!exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
  }
  fs::path temporal() const override { return rutas_del_sistema().temporal(); }
  Reloj::time_point ahora() const override { return Reloj::now(); }
  std::optional<Reloj::time_point> modificado(const fs::path& p) const override {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    // Seconds and nanoseconds are added before the cast to the clock's own tick, so the fraction
    // of a second is kept as far as that tick allows.
    return Reloj::time_point(std::chrono::duration_cast<Reloj::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  }
  bool escribir(const fs::path& p, const std::string& contenido) override {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    // A file that could not be opened leaves the stream failed, so the insertion does nothing and
    // the result is false.
    return static_cast<bool>(f << contenido);
  }
  // No file system here carries a translocation mount or a quarantine mark.
  std::optional<std::string> origen_montaje(const fs::path&) const override { return std::nullopt; }
  Cuarentena quitar_cuarentena(const fs::path&) override { return Cuarentena::no_estaba; }
  std::optional<int> abrir_nueva_instancia(const fs::path&) override { return std::nullopt; }
  std::optional<mode_t> modo(const fs::path& p) const override {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    // This is the full st_mode, file type bits included, so a caller interested in permissions has
    // to mask it.
    return st.st_mode;
  }
};

}  // namespace

Desanclaje& desanclaje_del_sistema() {
  static DesanclajeLinux d;
  return d;
}

}  // namespace vquira::plataforma
