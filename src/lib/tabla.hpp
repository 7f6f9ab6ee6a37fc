// The program's command tables: one for normal mode, one for the installed self-test.
#pragma once

#include <vector>

#include "lib/comandos.hpp"
#include "platform/rutas.hpp"
#include "prueba/ui.hpp"
#include "shell/eventos.hpp"

namespace vquira {

// What the command modules are built from.
struct Servicios {
  shell::Eventos& eventos;
  const plataforma::Rutas& rutas = plataforma::rutas_del_sistema();
};

std::vector<Comando> comandos_normales(Servicios& s);
std::vector<Comando> comandos_prueba(Servicios& s, prueba::Ui& ui);

}  // namespace vquira
