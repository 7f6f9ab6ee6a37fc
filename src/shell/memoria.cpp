/*
 * Builds WebKit's memory pressure settings from VQUIRA_MEMORIA. presion_del_entorno reads the
 * variable, elegir_presion parses and checks it, and ajustes_presion fills the engine's object. A
 * missing or malformed value gives the defaults, while "webkit" gives no values at all.
 */
#include "shell/memoria.hpp"

#include <cstdio>
#include <cstdlib>

namespace vquira::shell {

std::optional<PresionMemoria> elegir_presion(const std::optional<std::string>& eleccion) {
  if (!eleccion) return PresionMemoria{};
  if (*eleccion == "webkit") return std::nullopt;
  PresionMemoria p;
  char resto = 0;
  // The final %c catches leftover text: 512:0.4:0.6:5 converts four fields and goes on,
  // 512:0.4:0.6:5s converts five and gets the defaults.
  if (std::sscanf(eleccion->c_str(), "%u:%lf:%lf:%lf%c", &p.limite_mib, &p.conservador, &p.estricto,
                  &p.intervalo_s, &resto) != 4) {
    return PresionMemoria{};
  }
  // A NaN fails these comparisons, so it also ends in the defaults.
  const bool valida = p.limite_mib >= 64 && p.limite_mib <= 1048576 && p.conservador > 0 &&
                      p.conservador < p.estricto && p.estricto <= 1 && p.intervalo_s >= 0.5 &&
                      p.intervalo_s <= 600;
  return valida ? p : PresionMemoria{};
}

std::optional<PresionMemoria> presion_del_entorno() {
  const char* v = std::getenv("VQUIRA_MEMORIA");
  return elegir_presion(v && *v ? std::optional<std::string>(v) : std::nullopt);
}

AjustesPresion ajustes_presion(const PresionMemoria& p) {
  AjustesPresion ajustes(webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(ajustes.get(), p.limite_mib);
  // Each threshold is refused unless it keeps conservative < strict with the one already set (the
  // engine starts at 0.33 and 0.5, below ours): the one that keeps the order goes first.
  if (p.conservador < webkit_memory_pressure_settings_get_strict_threshold(ajustes.get())) {
    webkit_memory_pressure_settings_set_conservative_threshold(ajustes.get(), p.conservador);
    webkit_memory_pressure_settings_set_strict_threshold(ajustes.get(), p.estricto);
  } else {
    // With 0.6 and 0.8 against a current strict of 0.5, setting 0.6 first would be refused, so
    // strict rises to 0.8 before it.
    webkit_memory_pressure_settings_set_strict_threshold(ajustes.get(), p.estricto);
    webkit_memory_pressure_settings_set_conservative_threshold(ajustes.get(), p.conservador);
  }
  // Zero turns off killing the process for its memory use.
  webkit_memory_pressure_settings_set_kill_threshold(ajustes.get(), 0);
  webkit_memory_pressure_settings_set_poll_interval(ajustes.get(), p.intervalo_s);
  return ajustes;
}

}  // namespace vquira::shell
