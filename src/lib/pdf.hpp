// `vquira_exportar_pdf`: saves a PDF made by the page into the user's download folder under a name the
// host picks, never overwriting anything. The file is the call's raw body or its `bytes` argument.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "lib/comandos.hpp"
#include "platform/rutas.hpp"

namespace vquira::pdf {

// "Velmo-Quira-" + pid + "-" + nanoseconds since the epoch + ".pdf"; nothing for a time before 1970.
std::optional<std::string> nombre_archivo(std::uint32_t pid, const timespec& ahora);

using Reloj = std::function<timespec()>;
timespec reloj_del_sistema();

Comando comando(const plataforma::Rutas& rutas, Reloj reloj = reloj_del_sistema);

}  // namespace vquira::pdf
