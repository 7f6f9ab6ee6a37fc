// The signed-in session text, kept as one item of the user's secret store.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "lib/comandos.hpp"
#include "platform/llavero.hpp"

namespace vquira::llavero {

inline constexpr std::string_view kServicio = "com.lumar.velmoQuira";
inline constexpr std::string_view kCuentaSesion = "vquira_sesion_velmo";
inline constexpr std::size_t kSesionMaxima = 65536;

// Self-test mode as seen at this moment: the variable (any value) or an argument with the prefix.
using EnPrueba = std::function<bool()>;
EnPrueba en_prueba_del_proceso(std::vector<std::string> argumentos);

// `vquira_sesion_leer`, `vquira_sesion_guardar`, `vquira_sesion_borrar`.
std::vector<Comando> comandos_sesion(plataforma::Llavero& llavero, EnPrueba en_prueba);

}  // namespace vquira::llavero
