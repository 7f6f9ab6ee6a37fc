/*
 * Compares the answers of two decisions with tables of cases: what a permission request gets, and
 * when simulated capture is on. Each request carries a class, an origin and three flags, and is
 * judged against the application's own origin, passed separately. Capture depends on the flags and
 * the origin, notices on the origin and the person's choice, and the remaining class goes back to
 * the engine whatever else it carries. The tests share no state.
 */
#include "shell/permisos.hpp"

#include <gtest/gtest.h>

using vquira::shell::captura_simulada;
using vquira::shell::ClasePermiso;
using vquira::shell::decidir_permiso;
using vquira::shell::Decision;
using vquira::shell::PedidoPermiso;

TEST(Permisos, OnlyTheInterfaceGetsTheMicrophoneAndNothingElse) {
  constexpr const char* propio = "vquira://app";
  constexpr auto captura = ClasePermiso::captura;
  struct Caso {
    const char* nombre;
    PedidoPermiso pedido;
    Decision esperada;
  };
  const Caso casos[] = {
      {"microphone for the interface", {captura, propio, true, false, false}, Decision::conceder},
      {"camera for the interface", {captura, propio, false, true, false}, Decision::negar},
      {"microphone and camera together", {captura, propio, true, true, false}, Decision::negar},
      {"screen capture", {captura, propio, false, false, true}, Decision::negar},
      {"screen capture with its sound", {captura, propio, true, false, true}, Decision::negar},
      {"nothing named", {captura, propio, false, false, false}, Decision::negar},
      {"another origin's microphone",
       {captura, "https://velmo.example", true, false, false},
       Decision::negar},
      {"same host, another scheme", {captura, "https://app", true, false, false}, Decision::negar},
      {"same scheme, another host", {captura, "vquira://otra", true, false, false}, Decision::negar},
      {"our origin with a port", {captura, "vquira://app:80", true, false, false}, Decision::negar},
      {"a longer origin that starts like ours",
       {captura, "vquira://app.evil", true, false, false},
       Decision::negar},
      {"opaque origin (sandboxed frame, about:blank)", {captura, "", true, false, false}, Decision::negar},
      {"clipboard and the rest keep the engine's answer",
       {ClasePermiso::otra, propio, false, false, false},
       Decision::la_del_motor},
      {"the rest from another origin too",
       {ClasePermiso::otra, "https://x.example", true, true, true},
       Decision::la_del_motor},
  };
  for (const auto& c : casos) EXPECT_EQ(decidir_permiso(c.pedido, propio), c.esperada) << c.nombre;
}

TEST(Permisos, NotificationsFollowThePersonsChoiceForTheInterfaceOnly) {
  constexpr const char* propio = "vquira://app";
  const PedidoPermiso nuestro{.clase = ClasePermiso::avisos, .origen = propio};
  const PedidoPermiso ajeno{.clase = ClasePermiso::avisos, .origen = "https://x.example"};
  EXPECT_EQ(decidir_permiso(nuestro, propio, true), Decision::conceder);
  EXPECT_EQ(decidir_permiso(nuestro, propio, false), Decision::negar);
  // The person said yes here and the answer is still no: the choice does not extend to other
  // origins.
  EXPECT_EQ(decidir_permiso(ajeno, propio, true), Decision::negar);
}

TEST(Permisos, SimulatedCaptureOnlyInTestBuildsAndOnlyWhenAsked) {
  struct Caso {
    bool prueba;
    const char* valor;
    bool esperada;
  };
  // In a test build "1" turns capture on, while "0", the empty text and an unset value (nullptr)
  // leave it off.
  const Caso casos[] = {
      {true, "1", true}, {true, nullptr, false}, {true, "0", false},
      {true, "", false}, {false, "1", false},    {false, nullptr, false},
  };
  for (const auto& c : casos) {
    // Streaming a null char pointer is undefined, so an unset value is printed as a word.
    EXPECT_EQ(captura_simulada(c.prueba, c.valor), c.esperada)
        << "test build " << c.prueba << ", value " << (c.valor ? c.valor : "(unset)");
  }
}
