#include "lib/comandos.hpp"

#include <gtest/gtest.h>

#include "lib/tabla.hpp"
#include "prueba/ui.hpp"
#include "shell/servicios.hpp"

using namespace vquira;

namespace {

// Runs everything at once, in the caller's thread.
class EjecutorDirecto : public Ejecutor {
 public:
  void en_fondo(std::function<void()> t) override { t(); }
  void en_principal(std::function<void()> t) override { t(); }
};

Respuesta llamar(const Despachador& d, std::string_view mensaje) {
  std::optional<Respuesta> r;
  d.despachar_mensaje(mensaje, [&](Respuesta x) { r = std::move(x); });
  EXPECT_TRUE(r.has_value()) << "no reply for " << mensaje;
  return r.value_or(Respuesta::fallo("sin respuesta"));
}

std::vector<Comando> tabla_de_prueba(std::vector<std::uint8_t>* bytes_vistos) {
  std::vector<Comando> t;
  t.push_back({.nombre = "eco_texto",
               .argumentos = {{"url", TipoArgumento::Texto}},
               .manejador = [](const Llamada& l) { return Respuesta::exito(l.args["url"]); }});
  t.push_back({.nombre = "guardar_bytes",
               .argumentos = {{"bytes", TipoArgumento::Bytes}},
               .manejador = [bytes_vistos](const Llamada& l) {
                 *bytes_vistos = l.bytes.at("bytes");
                 return Respuesta::exito("ok");
               }});
  t.push_back({.nombre = "cuerpo",
               .ejecucion = Ejecucion::Asincrona,
               .acepta_cuerpo = true,
               .codigo_abrupto = "transcripcion",
               .manejador = [](const Llamada& l) {
                 if (!l.con_cuerpo) return Respuesta::fallo("audio_invalido");
                 if (l.cuerpo.empty()) throw std::runtime_error("boom");
                 return Respuesta::exito(static_cast<int>(l.cuerpo.size()));
               }});
  return t;
}

}  // namespace

TEST(Despacho, ArgumentExtractionAndRejections) {
  EjecutorDirecto ej;
  std::vector<std::uint8_t> vistos;
  Despachador d(tabla_de_prueba(&vistos), ej);
  struct Caso {
    std::string mensaje;
    bool ok;
    Json valor;
  };
  const std::vector<Caso> casos = {
      {R"({"cmd":"eco_texto","args":{"url":"https://a"}})", true, "https://a"},
      {R"({"cmd":"eco_texto","args":{"url":"x","extra":[1,2]}})", true, "x"},
      {R"({"cmd":"eco_texto","args":{}})", false,
       "argumento `url` no válido para el comando `eco_texto`: falta"},
      {R"({"cmd":"eco_texto","args":{"url":5}})", false,
       "argumento `url` no válido para el comando `eco_texto`: se esperaba un texto"},
      {R"({"cmd":"eco_texto","args":"url"})", false,
       "argumento `url` no válido para el comando `eco_texto`: los argumentos deben ser un objeto"},
      {R"({"cmd":"eco_texto"})", false, "argumento `url` no válido para el comando `eco_texto`: falta"},
      {R"({"cmd":"Eco_texto","args":{"url":"x"}})", false, "comando desconocido: Eco_texto"},
      {R"({"cmd":"plugin:process|exit","args":{}})", false, "operación no permitida: plugin:process|exit"},
      {R"({"cmd":"guardar_bytes","args":{"bytes":"%PDF"}})", false,
       "argumento `bytes` no válido para el comando `guardar_bytes`: se esperaba una lista de bytes"},
      {R"({"cmd":"guardar_bytes","args":{"bytes":[1,256]}})", false,
       "argumento `bytes` no válido para el comando `guardar_bytes`: se esperaba una lista de enteros de 0 a "
       "255"},
      {R"({"cmd":"guardar_bytes","args":{"bytes":[1,-1]}})", false,
       "argumento `bytes` no válido para el comando `guardar_bytes`: se esperaba una lista de enteros de 0 a "
       "255"},
      {R"({"cmd":"guardar_bytes","args":{"bytes":[1,2.5]}})", false,
       "argumento `bytes` no válido para el comando `guardar_bytes`: se esperaba una lista de enteros de 0 a "
       "255"},
      {R"({"cmd":"cuerpo","args":{}})", false, "audio_invalido"},
      {"not json", false, "mensaje no válido"},
      {"[1,2]", false, "mensaje no válido"},
      {R"({"cmd":7})", false, "mensaje sin comando"},
      {R"({"args":{}})", false, "mensaje sin comando"},
  };
  for (const auto& c : casos) {
    const auto r = llamar(d, c.mensaje);
    EXPECT_EQ(r.ok, c.ok) << c.mensaje;
    EXPECT_EQ(r.valor, c.valor) << c.mensaje;
  }
  EXPECT_EQ(llamar(d, R"({"cmd":"guardar_bytes","args":{"bytes":[0,37,255]}})").valor, "ok");
  EXPECT_EQ(vistos, (std::vector<std::uint8_t>{0, 37, 255}));
}

TEST(Despacho, RawBodiesAndAbnormalEnds) {
  EjecutorDirecto ej;
  std::vector<std::uint8_t> vistos;
  Despachador d(tabla_de_prueba(&vistos), ej);
  std::optional<Respuesta> r;
  d.despachar_cuerpo("cuerpo", {1, 2, 3}, [&](Respuesta x) { r = x; });
  EXPECT_TRUE(r->ok);
  EXPECT_EQ(r->valor, 3);
  d.despachar_cuerpo("cuerpo", {}, [&](Respuesta x) { r = x; });
  EXPECT_FALSE(r->ok);
  EXPECT_EQ(r->valor, "transcripcion");
  d.despachar_cuerpo("nadie", {1}, [&](Respuesta x) { r = x; });
  EXPECT_EQ(r->valor, "comando desconocido: nadie");
  // A command that takes named arguments is not run with a raw body.
  d.despachar_cuerpo("eco_texto", {1}, [&](Respuesta x) { r = x; });
  EXPECT_FALSE(r->ok);
}

TEST(Despacho, HugeMessagesAreRefusedWithoutParsing) {
  EjecutorDirecto ej;
  Despachador d({}, ej);
  const std::string enorme(Despachador::kMensajeMaximo + 1, '[');
  EXPECT_EQ(llamar(d, enorme).valor, "mensaje demasiado grande");
  const std::string hondo(100000, '[');  // deep nesting must not overflow the stack
  EXPECT_EQ(llamar(d, hondo).valor, "mensaje no válido");
}

namespace {
class SinEventos : public shell::Eventos, public shell::Canales {
 public:
  void emitir(std::string, Json) override {}
  void enviar(std::uint32_t, Json) override {}
};
}  // namespace

TEST(Despacho, SelfTestAndNormalTablesAreDisjointWhereTheyMustBe) {
  EjecutorDirecto ej;
  SinEventos ev;
  shell::Recursos recursos;
  Servicios s{.eventos = ev, .canales = ev, .recursos = recursos};
  prueba::Ui ui;
  Despachador normal(comandos_normales(s), ej);
  Despachador prueba(comandos_prueba(s, ui), ej);
  EXPECT_EQ(llamar(normal, R"({"cmd":"vquira_prueba_ui","args":{"pantalla":"entrar"}})").valor,
            "comando desconocido: vquira_prueba_ui");
  EXPECT_EQ(ui.leer(), prueba::Pantalla::Ninguna);
  EXPECT_FALSE(prueba.conoce("vquira_cache_leer"));

  struct Paso {
    const char* pantalla;
    prueba::Pantalla despues;
  };
  for (const auto& p :
       {Paso{"entrar", prueba::Pantalla::Entrar}, Paso{"actualizar", prueba::Pantalla::Actualizar},
        Paso{"inicio", prueba::Pantalla::Actualizar}, Paso{"Entrar", prueba::Pantalla::Actualizar}}) {
    const auto r = llamar(
        prueba, std::string(R"({"cmd":"vquira_prueba_ui","args":{"pantalla":")") + p.pantalla + "\"}}");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.valor, nullptr);
    EXPECT_EQ(ui.leer(), p.despues) << p.pantalla;
  }
}

TEST(Servicios, EventSubscriptionsAndResources) {
  EjecutorDirecto ej;
  shell::Suscripciones s;
  shell::Recursos r;
  int reinicios = 0;
  Despachador d(
      shell::comandos_servicios(s, r, {.reiniciar = [&] { ++reinicios; }, .arrastrar_ventana = [] {}}), ej);
  const auto id = llamar(d, R"({"cmd":"plugin:event|listen","args":{"event":"vquira_modelo_avance",
      "target":{"kind":"Any"},"handler":7}})");
  ASSERT_TRUE(id.ok);
  ASSERT_EQ(s.oyentes("vquira_modelo_avance").size(), 1u);
  EXPECT_EQ(s.oyentes("vquira_modelo_avance")[0].callback, 7u);
  EXPECT_FALSE(
      llamar(d, R"({"cmd":"plugin:event|listen","args":{"event":"e","target":{},"handler":-3}})").ok);
  EXPECT_TRUE(
      llamar(d, R"({"cmd":"plugin:event|unlisten","args":{"event":"vquira_modelo_avance","eventId":)" +
                    id.valor.dump() + "}}")
          .ok);
  EXPECT_TRUE(s.oyentes("vquira_modelo_avance").empty());

  const auto rid = r.guardar(std::make_shared<shell::Recurso>());
  EXPECT_TRUE(llamar(d, R"({"cmd":"plugin:resources|close","args":{"rid":)" + std::to_string(rid) + "}}").ok);
  EXPECT_EQ(llamar(d, R"({"cmd":"plugin:resources|close","args":{"rid":)" + std::to_string(rid) + "}}").valor,
            "recurso desconocido");

  EXPECT_TRUE(llamar(d, R"({"cmd":"plugin:process|restart"})").ok);
  EXPECT_EQ(reinicios, 1);
  EXPECT_FALSE(llamar(d, R"({"cmd":"plugin:process|exit"})").ok);
}
