// The program's command tables: one for normal mode, one for the installed self-test.
#pragma once

#include <memory>
#include <vector>

#include "actualizacion/servicio.hpp"
#include "lib/comandos.hpp"
#include "llavero/sesion.hpp"
#include "platform/abridor.hpp"
#include "platform/desanclaje.hpp"
#include "platform/llavero.hpp"
#include "platform/rutas.hpp"
#include "prueba/ui.hpp"
#include "shell/eventos.hpp"
#include "shell/servicios.hpp"

namespace vquira {

// What the command modules are built from.
struct Servicios {
  shell::Eventos& eventos;
  shell::Canales& canales;
  shell::Recursos& recursos;
  // The update service, built once at start from the settings (and the install folder seen then).
  std::shared_ptr<const actualizacion::ServicioActualizacion> actualizacion;
  // Outside facilities: the system's own unless a test passes others.
  plataforma::Llavero& llavero = plataforma::llavero_del_sistema();
  const plataforma::Rutas& rutas = plataforma::rutas_del_sistema();
  plataforma::Abridor& abridor = plataforma::abridor_del_sistema();
  const plataforma::Desanclaje& desanclaje = plataforma::desanclaje_del_sistema();
  // Self-test mode as seen at the moment of a call.
  llavero::EnPrueba en_prueba = llavero::en_prueba_del_proceso({});
};

std::vector<Comando> comandos_normales(Servicios& s);
std::vector<Comando> comandos_prueba(Servicios& s, prueba::Ui& ui);

}  // namespace vquira
