// `vquira_cache_leer`, `vquira_cache_guardar`, `vquira_cache_borrar`: one encrypted file per scope in the
// application data folder, under one random key kept in the secret store.
#pragma once

#include <string_view>
#include <vector>

#include "lib/comandos.hpp"
#include "platform/llavero.hpp"
#include "platform/rutas.hpp"

namespace vquira::cache {

inline constexpr std::string_view kCuentaClave = "vquira_cache_key";

std::vector<Comando> comandos(plataforma::Llavero& llavero, const plataforma::Rutas& rutas);

}  // namespace vquira::cache
