#include "lib/tabla.hpp"

namespace vquira {

std::vector<Comando> comandos_normales(Servicios& s) {
  (void)s;
  std::vector<Comando> c;
  return c;
}

std::vector<Comando> comandos_prueba(Servicios& s, prueba::Ui& ui) {
  (void)s;
  std::vector<Comando> c;
  c.push_back(prueba::comando_ui(ui));
  return c;
}

}  // namespace vquira
