// When the web view's page process gives memory back. The engine's own thresholds are fractions of a
// limit as large as the machine's memory, so a page of a few hundred megabytes never reaches them and
// keeps every cache it ever filled; a chat window left open all day is better served by giving back
// caches, collected objects and unused code once it passes a few hundred megabytes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

namespace vquira::shell {

struct PresionMemoria {
  unsigned limite_mib = 512;
  // Fractions of the limit: past the first the process frees caches it can rebuild; past the second,
  // everything it can.
  double conservador = 0.5;
  double estricto = 0.8;
  // Seconds between looks at the process's size.
  double intervalo_s = 5;

  bool operator==(const PresionMemoria&) const = default;
};

// The settings for the page process: ours by default; the engine's own with "webkit"; or
// "limite:conservador:estricto:intervalo" (VQUIRA_MEMORIA) to measure others. A malformed or
// out-of-range text leaves ours.
std::optional<PresionMemoria> elegir_presion(const std::optional<std::string>& eleccion);

// The choice of this process's environment.
std::optional<PresionMemoria> presion_del_entorno();

struct LiberarPresion {
  void operator()(WebKitMemoryPressureSettings* s) const { webkit_memory_pressure_settings_free(s); }
};
using AjustesPresion = std::unique_ptr<WebKitMemoryPressureSettings, LiberarPresion>;

// The engine's settings holding these thresholds, for the web context; the page process is never
// killed for its size.
AjustesPresion ajustes_presion(const PresionMemoria& p);

}  // namespace vquira::shell
