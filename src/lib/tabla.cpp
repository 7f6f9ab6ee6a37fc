#include "lib/tabla.hpp"

#include "lib/ajustes.hpp"
#include "voz/comandos.hpp"

namespace vquira {

std::vector<Comando> comandos_normales(Servicios& s) {
  std::vector<Comando> c;
  for (auto& v : voz::comandos(s.rutas, s.eventos,
                               {ajustes::kModeloUrl, ajustes::kModeloBytes, ajustes::kModeloSha256})) {
    c.push_back(std::move(v));
  }
  return c;
}

std::vector<Comando> comandos_prueba(Servicios& s, prueba::Ui& ui) {
  (void)s;
  std::vector<Comando> c;
  c.push_back(prueba::comando_ui(ui));
  return c;
}

}  // namespace vquira
