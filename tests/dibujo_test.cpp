#include "shell/dibujo.hpp"

#include <gtest/gtest.h>

using vquira::shell::Dibujo;
using vquira::shell::elegir_dibujo;
using vquira::shell::EntornoDibujo;

TEST(Dibujo, GpuOnlyWhereTheGlDriverCanUseOne) {
  struct Caso {
    const char* nombre;
    EntornoDibujo entorno;
    Dibujo esperado;
  };
  const Caso casos[] = {
      {"render node", {.eleccion = {}, .nodo_render = true, .gl_software = false}, Dibujo::gpu},
      {"no render node (virtual display, container)", {}, Dibujo::cpu},
      {"render node but software GL forced",
       {.eleccion = {}, .nodo_render = true, .gl_software = true},
       Dibujo::cpu},
      {"user asks for gpu without a node",
       {.eleccion = "gpu", .nodo_render = false, .gl_software = false},
       Dibujo::gpu},
      {"user asks for cpu with a node",
       {.eleccion = "cpu", .nodo_render = true, .gl_software = false},
       Dibujo::cpu},
      {"unknown choice is ignored",
       {.eleccion = "rapido", .nodo_render = true, .gl_software = false},
       Dibujo::gpu},
  };
  for (const auto& c : casos) EXPECT_EQ(elegir_dibujo(c.entorno), c.esperado) << c.nombre;
}
