/*
 * Tests the memory pressure settings in two steps: a table checks which setting each text choice
 * yields, then every threshold is read back through WebKit's own getters after conversion.
 */
#include "shell/memoria.hpp"

#include <gtest/gtest.h>

using vquira::shell::elegir_presion;
using vquira::shell::PresionMemoria;

TEST(Memoria, OursUnlessTheEngineOrAValidSettingIsAskedFor) {
  const PresionMemoria nuestra{};
  struct Caso {
    const char* nombre;
    // The text reads limit:conservative:strict:interval, so "256:0.33:0.5:1" means 256 MiB, 0.33,
    // 0.5 and one second.
    std::optional<std::string> eleccion;
    // Empty means the engine keeps its own settings, unlike `nuestra`, the fallback for absent or
    // malformed text.
    std::optional<PresionMemoria> esperado;
  };
  const Caso casos[] = {
      {"nothing asked", std::nullopt, nuestra},
      {"the engine's own", "webkit", std::nullopt},
      {"a valid setting", "256:0.33:0.5:1", PresionMemoria{256, 0.33, 0.5, 1}},
      {"trailing text", "256:0.33:0.5:1x", nuestra},
      {"missing field", "256:0.33:0.5", nuestra},
      {"thresholds out of order", "256:0.8:0.5:5", nuestra},
      {"strict past the limit", "256:0.5:1.5:5", nuestra},
      {"limit too small to run a page", "16:0.5:0.8:5", nuestra},
      {"looks far too often", "512:0.5:0.8:0.01", nuestra},
      {"negative limit", "-1:0.5:0.8:5", nuestra},
      {"empty", "", nuestra},
  };
  for (const auto& c : casos) EXPECT_EQ(elegir_presion(c.eleccion), c.esperado) << c.nombre;
}

TEST(Memoria, TheEngineHoldsEveryThresholdAsked) {
  // Ours has a conservative threshold above the engine's starting strict one.
  for (const auto& p :
       {PresionMemoria{}, PresionMemoria{256, 0.33, 0.5, 1}, PresionMemoria{1024, 0.1, 0.2, 30}}) {
    // WebKit refuses a conservative threshold that is not below the current strict one, and the
    // reverse, so setter order matters: 0.1 and 0.2 both lie under its starting conservative 0.33.
    const auto ajustes = vquira::shell::ajustes_presion(p);
    EXPECT_EQ(webkit_memory_pressure_settings_get_memory_limit(ajustes.get()), p.limite_mib);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_conservative_threshold(ajustes.get()),
                     p.conservador);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_strict_threshold(ajustes.get()), p.estricto);
    // Zero means the engine never kills a process for its memory use.
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_kill_threshold(ajustes.get()), 0);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_poll_interval(ajustes.get()), p.intervalo_s);
  }
}
