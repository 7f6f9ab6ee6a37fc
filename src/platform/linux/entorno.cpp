/*
 * Remembers which variables this process added to its own environment and filters them out when
 * building one for child programs.
 */
#include "platform/entorno.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

extern char** environ;

namespace vquira::plataforma {

namespace {

std::vector<std::string>& propias() {
  static std::vector<std::string> nombres;
  return nombres;
}

}  // namespace

void fijar_para_si(const char* nombre, const char* valor) {
  if (std::getenv(nombre)) return;
  if (::setenv(nombre, valor, 0) == 0) propias().emplace_back(nombre);
}

std::vector<char*> entorno_para_programas() {
  std::vector<char*> e;
  for (char** v = environ; v && *v; ++v) {
    const std::string_view entrada(*v);
    bool propia = false;
    for (const auto& n : propias()) {
      // The '=' check keeps longer names: with GDK_GL recorded, GDK_GL=disable is dropped and
      // GDK_GLX=1 stays.
      if (entrada.size() > n.size() && entrada.starts_with(n) && entrada[n.size()] == '=') propia = true;
    }
    if (!propia) e.push_back(*v);
  }
  e.push_back(nullptr);
  return e;
}

}  // namespace vquira::plataforma
