/*
 * Checks how notifications are prepared, permitted, shown and followed up, with a fake notifier in
 * place of the desktop. Text cleaning is tested as a plain function; the rest goes mainly through
 * the service's bridge commands, run inline so that replies and effects are visible on return. The
 * fixture gives successive services the same permission file, event list and window counter, which
 * lets a test imitate a restart. Permission has to be requested before a notification can be
 * shown, and desktop events are then imitated by calling the fake's callbacks.
 */
#include "shell/avisos.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace vquira;
using namespace vquira::shell;
using plataforma::NotificadorFalso;

TEST(Avisos, TextsForTheDesktopAreEscapedAndBounded) {
  struct Caso {
    const char* nombre;
    std::string texto;
    // Counts characters, with the ellipsis included: five ñ with a limit of 4 become three ñ and
    // the ellipsis, although each ñ takes two bytes.
    std::size_t maximo;
    bool marcado;
    std::string esperado;
  };
  // The limit applies to the text before escaping, so the result can be longer: the case with
  // limit 3 keeps two characters and the ellipsis, then its ampersand grows to five characters. An
  // invalid byte is replaced by U+FFFD rather than dropped.
  const Caso casos[] = {
      {"markup escaped for a service that reads it", "<b>Equipo</b> & 'x' \"y\"", 256, true,
       "&lt;b&gt;Equipo&lt;/b&gt; &amp; &apos;x&apos; &quot;y&quot;"},
      {"left alone for one that shows text as it is", "<b>Equipo</b> &", 256, false, "<b>Equipo</b> &"},
      {"cut by characters, not bytes", "ñññññ", 4, false, "ñññ…"},
      {"exactly at the limit stays whole", "ñññ", 3, false, "ñññ"},
      {"cut before escaping, so an entity is never split", "a&&&&", 3, true, "a&amp;…"},
      {"broken UTF-8 repaired", std::string("ok\xff"), 10, false, "ok\xef\xbf\xbd"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(texto_para_escritorio(c.texto, c.maximo, c.marcado), c.esperado) << c.nombre;
  }
}

namespace {

struct EventosGuardados final : Eventos {
  std::vector<std::pair<std::string, Json>> emitidos;
  void emitir(std::string evento, Json payload) override {
    emitidos.emplace_back(std::move(evento), payload);
  }
};

struct Banco : ::testing::Test {
  // Process number and test name together keep a grant saved by one test from being found by
  // another.
  std::filesystem::path carpeta = std::filesystem::temp_directory_path() /
                                  ("vquira-avisos-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // The inner folder is not created here, so the service has to create it when it first saves a
  // grant.
  std::filesystem::path archivo = carpeta / "datos" / "permiso-avisos";
  EventosGuardados eventos;
  int presentada = 0;
  // Not owned: it points into the service made last and is valid only while that service lives.
  // Each call to servicio() replaces it.
  NotificadorFalso* falso = nullptr;

  void TearDown() override { std::filesystem::remove_all(carpeta); }

  std::unique_ptr<ServicioAvisos> servicio(NotificadorFalso::Servicio s = {.presente = true,
                                                                           .marcado = true}) {
    auto n = std::make_unique<NotificadorFalso>();
    n->servicio = s;
    // Taken before the move, after which n no longer holds the notifier.
    falso = n.get();
    // The service works on the fixture's event list and counter, so it must not outlive the
    // fixture.
    return std::make_unique<ServicioAvisos>(std::move(n), archivo, eventos, [this] { ++presentada; });
  }

  // The executor runs both kinds of task at once on the calling thread, so the reply is already in
  // r when despachar returns.
  static Respuesta llamar(ServicioAvisos& s, const std::string& nombre, Json args = Json::object()) {
    struct EnLinea final : Ejecutor {
      void en_fondo(std::function<void()> t) override { t(); }
      void en_principal(std::function<void()> t) override { t(); }
    } ejecutor;
    Despachador d(s.comandos(), ejecutor);
    Respuesta r = Respuesta::fallo("sin respuesta");
    d.despachar(nombre, args, [&](Respuesta x) { r = std::move(x); });
    return r;
  }
};

}  // namespace

// A refusal for lack of a notification service is not remembered: the state stays "default" and no
// file is written, so a later request can still succeed. A grant is saved, and the last service
// reports it although its notifier is absent.
TEST_F(Banco, NoServiceIsARefusalForNowAndAnAnswerIsAGrantKeptForTheNextStart) {
  auto sin = servicio({.presente = false});
  EXPECT_EQ(llamar(*sin, "plugin:notification|request_permission").valor, "denied");
  EXPECT_EQ(llamar(*sin, "plugin:notification|permission_state").valor, "default");
  EXPECT_FALSE(std::filesystem::exists(archivo));
  EXPECT_EQ(llamar(*sin, "plugin:notification|notify", {{"options", {{"title", "x"}}}}).valor, "sin_permiso");

  auto con = servicio();
  EXPECT_EQ(llamar(*con, "plugin:notification|request_permission").valor, "granted");
  EXPECT_EQ(llamar(*servicio({.presente = false}), "plugin:notification|is_permission_granted").valor, true);
}

// Only the exact saved text counts. A saved "denied" does not become a lasting refusal, and a text
// that merely begins like a grant is not accepted.
TEST_F(Banco, ASavedFileOtherThanAGrantLeavesTheQuestionOpen) {
  for (const char* contenido : {"granted\n", "denied\n", "", "granted-ish"}) {
    // No service has saved anything in this test, so the folder must be made before the file can
    // be written.
    std::filesystem::create_directories(archivo.parent_path());
    std::ofstream(archivo) << contenido;
    const bool concedido = std::string(contenido) == "granted\n";
    EXPECT_EQ(servicio()->permiso(), concedido ? PermisoAvisos::concedido : PermisoAvisos::pregunta)
        << contenido;
  }
}

// Two numbers are in play: the one returned to the page and the one the desktop uses. Clicks
// arrive with the desktop's, and the event must carry the page's.
TEST_F(Banco, AClickOnOneOfOursRaisesTheWindowAndHandsTheExtraToThePage) {
  auto s = servicio();
  llamar(*s, "plugin:notification|request_permission");
  const Json opciones = {{"title", "Velmo Quira"}, {"body", "Avisos"}, {"extra", {{"threadId", "h1"}}}};
  const auto id = llamar(*s, "plugin:notification|notify", {{"options", opciones}}).valor;
  ASSERT_EQ(falso->mostrados.size(), 1u);
  // The fake's counter has already moved on, so the number it gave this notification is one less.
  const std::uint32_t del_sistema = falso->siguiente - 1;

  falso->al_pulsar(del_sistema + 7);  // someone else's notification
  EXPECT_EQ(presentada, 0);
  EXPECT_TRUE(eventos.emitidos.empty());

  falso->al_pulsar(del_sistema);
  EXPECT_EQ(presentada, 1);
  ASSERT_EQ(eventos.emitidos.size(), 1u);
  EXPECT_EQ(eventos.emitidos[0].first, kEventoAccion);
  EXPECT_EQ(eventos.emitidos[0].second["notification"]["extra"]["threadId"], "h1");
  EXPECT_EQ(eventos.emitidos[0].second["notification"]["id"], id);

  // Closing ends the link between the two numbers, so the later click raises no window and the
  // count stays at 1.
  falso->al_cerrarse(del_sistema);
  EXPECT_EQ(llamar(*s, "plugin:notification|get_active").valor, Json::array());
  falso->al_pulsar(del_sistema);  // already gone from the desktop
  EXPECT_EQ(presentada, 1);
}

// At most 64 notifications stay active, so 100 sent means 36 withdrawn from the desktop.
TEST_F(Banco, CancellingWithdrawsFromTheDesktopAndTheActiveListStaysBounded) {
  auto s = servicio();
  llamar(*s, "plugin:notification|request_permission");
  for (int i = 0; i < 100; ++i) llamar(*s, "plugin:notification|notify", {{"options", {{"title", "t"}}}});
  const auto activos = llamar(*s, "plugin:notification|get_active").valor;
  ASSERT_EQ(activos.size(), 64u);
  EXPECT_EQ(falso->cerrados.size(), 36u) << "the oldest ones leave the desktop";

  // The text and the negative number match nothing and do not stop the valid entry from being
  // cancelled: 64 falls to 63 and the withdrawals rise from 36 to 37.
  llamar(*s, "plugin:notification|cancel", {{"notifications", Json::array({activos[0]["id"], "x", -1})}});
  EXPECT_EQ(llamar(*s, "plugin:notification|get_active").valor.size(), 63u);
  EXPECT_EQ(falso->cerrados.size(), 37u);
}

// The command still succeeds when the desktop shows nothing, but no active entry is left behind.
// The final call differs in having no title, and that alone makes it fail.
TEST_F(Banco, ANotificationTheDesktopDidNotShowIsNotActive) {
  auto s = servicio();
  llamar(*s, "plugin:notification|request_permission");
  falso->responde = false;
  EXPECT_TRUE(llamar(*s, "plugin:notification|notify", {{"options", {{"title", "t"}}}}).ok);
  EXPECT_EQ(llamar(*s, "plugin:notification|get_active").valor, Json::array());
  EXPECT_FALSE(llamar(*s, "plugin:notification|notify", {{"options", {{"body", "no title"}}}}).ok);
}
