#include <glib.h>
#include <spawn.h>

#include "platform/abridor.hpp"
#include "platform/entorno.hpp"

namespace vquira::plataforma {

namespace {

class AbridorPrograma final : public Abridor {
 public:
  explicit AbridorPrograma(std::filesystem::path h) : herramienta_(std::move(h)) {}

  bool abrir(const std::string& direccion) override {
    std::string programa = herramienta_.string();
    std::string argumento = direccion;
    char* argv[] = {programa.data(), argumento.data(), nullptr};
    pid_t pid = 0;
    auto entorno = entorno_para_programas();
    if (::posix_spawn(&pid, programa.c_str(), nullptr, nullptr, argv, entorno.data()) != 0) return false;
    // Never waited for here: some desktops' open tool runs the browser in the foreground. The main
    // loop reaps it whenever it ends; its status is its own.
    g_child_watch_add(
        pid, +[](GPid p, gint, gpointer) { g_spawn_close_pid(p); }, nullptr);
    return true;
  }

 private:
  std::filesystem::path herramienta_;
};

}  // namespace

std::unique_ptr<Abridor> abridor_de_programa(std::filesystem::path herramienta) {
  return std::make_unique<AbridorPrograma>(std::move(herramienta));
}

Abridor& abridor_del_sistema() {
  static AbridorPrograma a("/usr/bin/xdg-open");
  return a;
}

}  // namespace vquira::plataforma
