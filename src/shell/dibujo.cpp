/*
 * Picks GPU or CPU drawing and applies the CPU case through environment variables. entorno_dibujo
 * gathers the facts, elegir_dibujo decides from them alone, and preparar_dibujo acts on the
 * result. An empty variable counts as unset.
 */
#include "shell/dibujo.hpp"

#include "platform/entorno.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace vquira::shell {

Dibujo elegir_dibujo(const EntornoDibujo& e) {
  if (e.eleccion == "gpu") return Dibujo::gpu;
  if (e.eleccion == "cpu") return Dibujo::cpu;
  // Without a recognised choice, gpu needs both conditions: a usable renderD128 with
  // LIBGL_ALWAYS_SOFTWARE=1 still gives cpu.
  return e.nodo_render && !e.gl_software ? Dibujo::gpu : Dibujo::cpu;
}

namespace {

std::optional<std::string> variable(const char* nombre) {
  const char* v = std::getenv(nombre);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

bool hay_nodo_render() {
  std::error_code ec;
  // A missing /dev/dri gives an empty range through the error code instead of an exception, so the
  // answer is false.
  for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (e.path().filename().string().starts_with("renderD") && access(e.path().c_str(), R_OK | W_OK) == 0) {
      return true;
    }
  }
  return false;
}

bool gl_en_software() {
  const auto siempre = variable("LIBGL_ALWAYS_SOFTWARE");
  if (siempre && *siempre != "0" && *siempre != "false") return true;
  const auto gallium = variable("GALLIUM_DRIVER");
  return gallium && (*gallium == "llvmpipe" || *gallium == "softpipe" || *gallium == "swrast");
}

}  // namespace

EntornoDibujo entorno_dibujo() {
  return {.eleccion = variable("VQUIRA_DIBUJO"),
          .nodo_render = hay_nodo_render(),
          .gl_software = gl_en_software()};
}

void preparar_dibujo(Dibujo dibujo) {
  if (dibujo != Dibujo::cpu) return;
  plataforma::fijar_para_si("GDK_GL", "disable");
  plataforma::fijar_para_si("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
}

}  // namespace vquira::shell
