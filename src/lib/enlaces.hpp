// `vquira_abrir_enlace`: opens an https address in the default browser, for a fixed list of hosts only;
// a development build also opens the signed file addresses of its local backend.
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

// The origin of the local backend whose signed file addresses may be opened: the backend origin of the
// build settings when it is plain http on the loopback address (a development build), else empty. A
// hosted backend is https and is reached through its host in the list above.
std::string origen_archivos_local(std::string_view origen_backend);

// `origen` + "/storage/v1/object/sign/" + segments of unreserved characters and %-escapes (no "." or
// ".." segment, no escaped dot) + "?token=" + token characters, and nothing else.
bool archivo_local_permitido(std::string_view direccion, std::string_view origen);

Comando comando(plataforma::Abridor& abridor, Anfitriones hosts, std::string origen_local = {});

}  // namespace vquira::enlaces
