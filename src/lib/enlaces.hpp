// `vquira_abrir_enlace`: opens an https address in the default browser, for a fixed list of hosts only.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "lib/comandos.hpp"
#include "platform/abridor.hpp"

namespace vquira::enlaces {

using Anfitriones = std::array<std::string, 6>;

// The six hosts of the build settings.
Anfitriones anfitriones_de_ajustes();

// Scheme exactly "https://", an authority without port or user information equal byte for byte to a
// listed host, and no control character anywhere after the scheme.
bool permitido(std::string_view direccion, const Anfitriones& hosts);

Comando comando(plataforma::Abridor& abridor, Anfitriones hosts);

}  // namespace vquira::enlaces
