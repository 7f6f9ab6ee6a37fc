// The update service's bridge commands: check, download, install, download-and-install. Offered
// updates and downloaded bytes are resources the page releases with the resources service.
#pragma once

#include <memory>
#include <vector>

#include "actualizacion/servicio.hpp"
#include "lib/comandos.hpp"
#include "shell/eventos.hpp"
#include "shell/servicios.hpp"

namespace vquira::actualizacion {

// The page's channel argument ("__CHANNEL__:<id>"); nothing when it is not one.
std::optional<std::uint32_t> leer_canal(const Json& valor);

std::vector<Comando> comandos(std::shared_ptr<const ServicioActualizacion> servicio,
                              shell::Recursos& recursos, shell::Canales& canales);

}  // namespace vquira::actualizacion
