// How the web view draws on this display: on the GPU (WebKit's accelerated compositing) or on the CPU.
// Without a GPU, accelerated compositing runs through a software GL driver, which draws a few frames a
// second; painting directly on the CPU is many times faster there.
#pragma once

#include <optional>
#include <string>

namespace vquira::shell {

enum class Dibujo { gpu, cpu };

struct EntornoDibujo {
  // The user's choice (VQUIRA_DIBUJO = "gpu" or "cpu"); anything else is ignored.
  std::optional<std::string> eleccion;
  // A DRM render node this process may open: a GPU the GL driver can use.
  bool nodo_render = false;
  // The GL driver is told to draw in software (LIBGL_ALWAYS_SOFTWARE, a software Gallium driver).
  bool gl_software = false;
};

Dibujo elegir_dibujo(const EntornoDibujo& entorno);

// The environment of this process.
EntornoDibujo entorno_dibujo();

// Before the toolkit starts: painting on the CPU, neither the window's toolkit nor the engine's window
// side needs GL, and loading the GL driver there (with its compiler) before the page's processes start
// only delays the page. Programs the host starts do not inherit these settings.
void preparar_dibujo(Dibujo dibujo);

}  // namespace vquira::shell
