// Session commands over an in-memory store: self-test rules, size bound, failure mapping, bad input.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "apoyo_dispositivo.hpp"
#include "llavero/sesion.hpp"

using namespace vquira;
using namespace vquira::prueba_dispositivo;

namespace {
// Copies the characters as they are, with no terminator, to match the form in which the store
// holds a value.
std::vector<std::uint8_t> bytes(std::string_view s) {
  return {s.begin(), s.end()};
}
// The key under which the session commands keep their item. The tests use it to plant and inspect
// the item without going through the commands.
const std::pair<std::string, std::string> kItem{"com.lumar.velmoQuira", "vquira_sesion_velmo"};
}  // namespace

// The mode is on when the variable exists, even empty, or when an argument begins with
// "--velmo-quira-prueba=". The equals sign is required, and text before the dashes spoils the
// match. The fourth case shows that the first argument counts as well.
TEST(Sesion, SelfTestModeIsSeenAtEveryCallAndNeverTouchesTheStore) {
  plataforma::LlaveroEnMemoria ll;
  ll.items[kItem] = bytes("guardada");
  struct Caso {
    const char* var;  // nullptr: unset
    std::vector<std::string> argumentos;
    bool en_prueba;
  };
  for (const auto& c : {Caso{"", {"velmo-quira"}, true}, Caso{"/x", {"velmo-quira"}, true},
                        Caso{nullptr, {"velmo-quira", "--velmo-quira-prueba="}, true},
                        Caso{nullptr, {"--velmo-quira-prueba=/p"}, true},
                        Caso{nullptr, {"velmo-quira", "--velmo-quira-prueba"}, false},
                        Caso{nullptr, {"velmo-quira", "x--velmo-quira-prueba=/p"}, false}}) {
    SCOPED_TRACE(c.var ? c.var : "(unset)");
    if (c.var) {
      ::setenv("VELMO_QUIRA_PRUEBA", c.var, 1);
    } else {
      ::unsetenv("VELMO_QUIRA_PRUEBA");
    }
    const auto tabla = llavero::comandos_sesion(ll, llavero::en_prueba_del_proceso(c.argumentos));
    // The store is shared by all cases, so the count restarts here and the check for 0 below
    // speaks of this case alone.
    ll.llamadas = 0;
    if (c.en_prueba) {
      EXPECT_EQ(llamar(tabla, "vquira_sesion_guardar", {{"value", "nueva"}}), fallo("sin_cuentas_en_prueba"));
      // 70,000 bytes is over the size limit, yet the code is the self-test one: the mode is judged
      // before the size.
      EXPECT_EQ(llamar(tabla, "vquira_sesion_guardar", {{"value", std::string(70000, 'x')}}),
                fallo("sin_cuentas_en_prueba"));
      // The planted item is still there, but the answer is the one for an empty store.
      EXPECT_EQ(llamar(tabla, "vquira_sesion_leer"), Respuesta::exito());
      EXPECT_EQ(llamar(tabla, "vquira_sesion_borrar"), Respuesta::exito());
      EXPECT_EQ(ll.llamadas, 0);
      EXPECT_EQ(ll.items.at(kItem), bytes("guardada"));
    } else {
      EXPECT_EQ(llamar(tabla, "vquira_sesion_leer"), Respuesta::exito("guardada"));
    }
  }
  ::unsetenv("VELMO_QUIRA_PRUEBA");
  // The variable is looked at on every call, not once.
  const auto tabla = llavero::comandos_sesion(ll, llavero::en_prueba_del_proceso({"velmo-quira"}));
  EXPECT_EQ(llamar(tabla, "vquira_sesion_leer"), Respuesta::exito("guardada"));
  ::setenv("VELMO_QUIRA_PRUEBA", "", 1);
  // Same table as two lines up, with only the variable changed in between. A mode worked out when
  // the table was built would still return "guardada".
  EXPECT_EQ(llamar(tabla, "vquira_sesion_leer"), Respuesta::exito());
  ::unsetenv("VELMO_QUIRA_PRUEBA");
}

TEST(Sesion, FailuresAndBadInput) {
  plataforma::LlaveroEnMemoria ll;
  // The mode is fixed to off, so the environment has no say in this test.
  const auto tabla = llavero::comandos_sesion(ll, [] { return false; });
  ll.items[kItem] = bytes("vieja");

  // Too long: refused before the store is opened; the old item stays.
  ll.llamadas = 0;
  EXPECT_EQ(llamar(tabla, "vquira_sesion_guardar", {{"value", std::string(65537, 'a')}}),
            fallo("sesion_no_valida"));
  EXPECT_EQ(ll.llamadas, 0);
  // 65,536 bytes counted as UTF-8, not characters: 21,845 three-byte letters and one more byte.
  std::string largo;
  for (int i = 0; i < 21845; ++i) largo += "€";
  // 21,845 letters of 3 bytes are 65,535 bytes. Two more make 65,537 and are refused; one more
  // makes 65,536 and is just allowed. Counted as characters, both would be far below the limit.
  EXPECT_EQ(llamar(tabla, "vquira_sesion_guardar", {{"value", largo + "ab"}}), fallo("sesion_no_valida"));
  EXPECT_EQ(llamar(tabla, "vquira_sesion_guardar", {{"value", largo + "a"}}), Respuesta::exito());
  EXPECT_EQ(llamar(tabla, "vquira_sesion_leer"), Respuesta::exito(largo + "a"));

  // Hostile arguments are refused by the dispatcher; nothing is touched.
  ll.items[kItem] = bytes("vieja");
  // In order: no value, a null, a number, an array, and a misspelt key. The code is left open;
  // what counts is the refusal and the untouched item.
  for (const Json& args : {Json::object(), Json{{"value", nullptr}}, Json{{"value", 5}},
                           Json{{"value", Json::array()}}, Json{{"valor", "x"}}}) {
    EXPECT_FALSE(llamar(tabla, "vquira_sesion_guardar", args).ok) << args.dump();
  }
  EXPECT_EQ(ll.items.at(kItem), bytes("vieja"));
  // NULs and separators are just text.
  const std::string raro("a\0b/../\\c", 9);
  // The text was built with its length, 9, because a constructor without it would stop at the NUL
  // and test a single letter.
  EXPECT_EQ(llamar(tabla, "vquira_sesion_guardar", {{"value", raro}}), Respuesta::exito());
  EXPECT_EQ(llamar(tabla, "vquira_sesion_leer"), Respuesta::exito(raro));

  // A failed add after the delete: reported, and the old item is gone (delete-then-add).
  ll.agregar_falla = true;
  EXPECT_EQ(llamar(tabla, "vquira_sesion_guardar", {{"value", "x"}}), fallo("llavero_no_disponible"));
  // After the failed save, reading succeeds with nothing, the same answer as when no session was
  // stored.
  EXPECT_EQ(llamar(tabla, "vquira_sesion_leer"), Respuesta::exito());
  ll.agregar_falla = false;

  // With the whole store unavailable, reading, saving and deleting share one code; reading must
  // not pass it off as an empty session.
  ll.disponible = false;
  EXPECT_EQ(llamar(tabla, "vquira_sesion_leer"), fallo("llavero_no_disponible"));
  EXPECT_EQ(llamar(tabla, "vquira_sesion_guardar", {{"value", "x"}}), fallo("llavero_no_disponible"));
  EXPECT_EQ(llamar(tabla, "vquira_sesion_borrar"), fallo("llavero_no_disponible"));
}
