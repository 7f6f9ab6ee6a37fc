#include <glib.h>

#include <cstdlib>
#include <system_error>

#include "platform/rutas.hpp"

namespace vquira::plataforma {
namespace fs = std::filesystem;

namespace {

// XDG base folders: an absolute value of the variable, otherwise the default under HOME.
std::optional<fs::path> xdg(const char* variable, const char* bajo_home) {
  if (const char* v = std::getenv(variable); v && *v == '/') return fs::path(v);
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return std::nullopt;
  return fs::path(home) / bajo_home;
}

class RutasLinux final : public Rutas {
 public:
  std::optional<fs::path> ejecutable() const override {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return p;
  }
  std::optional<fs::path> datos_app(std::string_view id) const override {
    auto base = xdg("XDG_DATA_HOME", ".local/share");
    if (!base) return std::nullopt;
    return *base / id;
  }
  std::optional<fs::path> descargas() const override {
    // GLib reads the user's dirs file (XDG_DOWNLOAD_DIR). Without an entry, ~/Downloads, as desktops
    // and browsers use it, made on first use like they do.
    const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (d && *d == '/') return fs::path(d);
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') return std::nullopt;
    auto defecto = fs::path(home) / "Downloads";
    std::error_code ec;
    fs::create_directory(defecto, ec);
    return defecto;
  }
  fs::path temporal() const override { return g_get_tmp_dir(); }
};

}  // namespace

const Rutas& rutas_del_sistema() {
  static const RutasLinux r;
  return r;
}

}  // namespace vquira::plataforma
