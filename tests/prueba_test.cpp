/*
 * Runs the self-test's file handling and its steps on real throwaway folders. The first tests call
 * the functions that read and write preferences and results directly, with links, folders and
 * FIFOs planted in their way. The later ones go through Escenario, which supplies a screen value,
 * an update search, an installer and a restart that merely count or answer as told; recorrer turns
 * these into a step result or a Fallo, and terminar turns that into a result file and an exit
 * code. A folder keeps its contents between steps, so "primer-uso" has to run before a successful
 * "reabrir".
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "prueba/archivos.hpp"
#include "prueba/recorrido.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vquira::prueba;

namespace {

// A real folder that lives as long as the object. Do not copy one: the copy's destructor would
// remove the folder while the original still uses it.
struct CarpetaTemporal {
  fs::path ruta;
  CarpetaTemporal() {
    // mkdtemp writes the final name over the X characters, so it needs a writable string and not a
    // literal. canonical then resolves links in the system's temporary path, leaving the links a
    // test plants as the ones in play.
    std::string plantilla = (fs::temp_directory_path() / "vquira-prueba.XXXXXX").string();
    ruta = fs::canonical(mkdtemp(plantilla.data()));
    escribir(ruta / ".velmo-quira-prueba", "");
  }
  ~CarpetaTemporal() {
    std::error_code ec;
    // One test takes the permissions of "datos" away, and without them remove_all could not delete
    // what is inside. The error_code forms matter because "datos" is often absent and a destructor
    // must not throw.
    fs::permissions(ruta / "datos", fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(ruta, ec);
  }
  // Replaces the whole content and follows links. The temporary stream closes at the end of the
  // statement, so the text can be read back on the next line.
  static void escribir(const fs::path& p, const std::string& texto) {
    std::ofstream(p, std::ios::binary) << texto;
  }
  // A file that does not exist reads as "", the same as an empty one. Where the difference matters
  // the tests ask fs::exists as well.
  static std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

// Gives "" when the result is not a Fallo, so comparing with an expected code also fails, without
// throwing, when the call unexpectedly succeeded.
std::string fallo_de(const auto& r) {
  const auto* f = std::get_if<Fallo>(&r);
  return f ? f->texto : "";
}

}  // namespace

// Each case plants one obstacle, then tries both a read and a write. Both have to give the same
// code, and the outside folder must stay as it was.
TEST(PruebaArchivos, PlantedLinksAndWrongKindsAreRefusedAndNeverWrittenThrough) {
  struct Caso {
    const char* nombre;
    std::function<void(const fs::path& carpeta, const fs::path& fuera)> plantar;
    std::string codigo;
  };
  const std::vector<Caso> casos = {
      {"datos links to a folder elsewhere",
       [](const fs::path& c, const fs::path& fuera) { fs::create_directory_symlink(fuera, c / "datos"); },
       "datos_redirigidos"},
      {"datos is a regular file",
       [](const fs::path& c, const fs::path&) { CarpetaTemporal::escribir(c / "datos", "x"); },
       "datos_redirigidos"},
      {"datos is a dangling link",
       [](const fs::path& c, const fs::path& fuera) { fs::create_symlink(fuera / "nada", c / "datos"); },
       "datos_redirigidos"},
      {"preferences link to a file elsewhere",
       [](const fs::path& c, const fs::path& fuera) {
         fs::create_directory(c / "datos");
         CarpetaTemporal::escribir(fuera / "ajeno.json", "{}");
         fs::create_symlink(fuera / "ajeno.json", c / "datos" / "preferencias.json");
       },
       "preferencias_redirigidas"},
      {"preferences are a dangling link",
       [](const fs::path& c, const fs::path& fuera) {
         // The target does not exist yet, so a plain open for writing would follow the link and
         // create creado.json outside. The check for that name below would catch it.
         fs::create_directory(c / "datos");
         fs::create_symlink(fuera / "creado.json", c / "datos" / "preferencias.json");
       },
       "preferencias_redirigidas"},
      {"preferences are a folder",
       [](const fs::path& c, const fs::path&) { fs::create_directories(c / "datos" / "preferencias.json"); },
       "preferencias_redirigidas"},
      {"preferences are a FIFO",
       [](const fs::path& c, const fs::path&) {
         // Opening a FIFO for reading normally blocks until somebody opens it for writing, so a
         // reader that did not look at the kind of file first would hang here.
         fs::create_directory(c / "datos");
         ASSERT_EQ(::mkfifo((c / "datos" / "preferencias.json").c_str(), 0600), 0);
       },
       "preferencias_redirigidas"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    CarpetaTemporal carpeta, fuera;
    caso.plantar(carpeta.ruta, fuera.ruta);
    // This is "{}" in the case that plants ajeno.json and "" in the others, where the comparison
    // after the write still shows that no text appeared there.
    const auto antes = CarpetaTemporal::leer(fuera.ruta / "ajeno.json");
    EXPECT_EQ(fallo_de(preferencias(carpeta.ruta)), caso.codigo);
    EXPECT_EQ(escribir_preferencias(carpeta.ruta, preferencias_nuevas("x")), caso.codigo);
    EXPECT_EQ(CarpetaTemporal::leer(fuera.ruta / "ajeno.json"), antes);
    EXPECT_FALSE(fs::exists(fuera.ruta / "creado.json"));
    // Covers the case where "datos" itself links to the outside folder: a write through it would
    // land under this name.
    EXPECT_FALSE(fs::exists(fuera.ruta / "preferencias.json"));
  }
}

TEST(PruebaArchivos, PreferencesReadBackOrFailWithTheirText) {
  CarpetaTemporal c;
  // A folder without preferences is not a failure: the answer is a null JSON value, which differs
  // from an empty object.
  EXPECT_EQ(std::get<json>(preferencias(c.ruta)), json());
  EXPECT_TRUE(fs::is_directory(c.ruta / "datos")) << "the data folder is made when missing";

  const json prefs = preferencias_nuevas(std::string(64, 'a'));
  ASSERT_EQ(escribir_preferencias(c.ruta, prefs), std::nullopt);
  // Compact JSON with its keys in alphabetical order, compared byte by byte, so a change of
  // spacing or key order fails here.
  EXPECT_EQ(CarpetaTemporal::leer(c.ruta / "datos" / "preferencias.json"),
            R"({"avisos":"no","idioma":"es-ES","instalacion":")" + std::string(64, 'a') +
                R"(","tema":"dark-default"})");
  EXPECT_EQ(std::get<json>(preferencias(c.ruta)), prefs);

  CarpetaTemporal::escribir(c.ruta / "datos" / "preferencias.json", "{no es json");
  EXPECT_NE(fallo_de(preferencias(c.ruta)).find("parse error"), std::string::npos);

  // One byte over the limit. Spaces alone are not valid JSON either, so getting the size text and
  // not a parse error shows that the size is judged before parsing.
  CarpetaTemporal::escribir(c.ruta / "datos" / "preferencias.json",
                            std::string(kPreferenciasMaximo + 1, ' '));
  EXPECT_NE(fallo_de(preferencias(c.ruta)).find("demasiado grande"), std::string::npos);

  if (::geteuid() != 0) {  // permission bits do not stop root
    fs::permissions(c.ruta / "datos" / "preferencias.json", fs::perms::none);
    EXPECT_NE(fallo_de(preferencias(c.ruta)).find("Permission denied"), std::string::npos);
    // Read without execute permission on a folder does not allow reaching the files in it. The
    // exact text is left open; it just has to be there.
    fs::permissions(c.ruta / "datos", fs::perms::owner_read);
    EXPECT_FALSE(fallo_de(preferencias(c.ruta)).empty());
  }
}

TEST(PruebaArchivos, ResultFileIsPrettySortedAndNeverWrittenThroughALink) {
  CarpetaTemporal c, fuera;
  // The keys go in as "z" then "a" and come out sorted, with two spaces of indent and a final
  // newline.
  ASSERT_EQ(guardar(c.ruta, "reabrir", json{{"z", 1}, {"a", json{{"b", nullptr}}}}), std::nullopt);
  EXPECT_EQ(CarpetaTemporal::leer(c.ruta / "resultado-reabrir.json"),
            "{\n  \"a\": {\n    \"b\": null\n  },\n  \"z\": 1\n}\n");
  // The new text is shorter than the old one, so writing over it without truncating would leave a
  // tail behind.
  ASSERT_EQ(guardar(c.ruta, "reabrir", json{{"ok", true}}), std::nullopt);
  EXPECT_EQ(CarpetaTemporal::leer(c.ruta / "resultado-reabrir.json"), "{\n  \"ok\": true\n}\n")
      << "a later run replaces the whole file";

  CarpetaTemporal::escribir(fuera.ruta / "ajeno", "intacto");
  // Three obstacles, one for each result name: a link to an existing file, a link to nothing, and
  // a folder. All of them must give the same code.
  fs::create_symlink(fuera.ruta / "ajeno", c.ruta / "resultado-primer-uso.json");
  fs::create_symlink(fuera.ruta / "nuevo", c.ruta / "resultado-actualizar.json");
  fs::create_directory(c.ruta / "resultado-actualizar-inicio.json");
  for (const char* nombre : {"primer-uso", "actualizar", "actualizar-inicio"}) {
    SCOPED_TRACE(nombre);
    EXPECT_EQ(guardar(c.ruta, nombre, json{{"ok", true}}), "resultado_redirigido");
  }
  EXPECT_EQ(CarpetaTemporal::leer(fuera.ruta / "ajeno"), "intacto");
  EXPECT_FALSE(fs::exists(fuera.ruta / "nuevo"));

  // Bytes that are not UTF-8 (a file name in an error text) still give a result file.
  ASSERT_EQ(guardar(c.ruta, "reabrir", paso_fallido("mal \xff")), std::nullopt);
  // The library's dump throws on invalid UTF-8 by default, so reaching a file that parses shows
  // the bad byte was dealt with on the way.
  EXPECT_EQ(json::parse(CarpetaTemporal::leer(c.ruta / "resultado-reabrir.json"))["ok"], false);
}

// The limit counts characters, not bytes. 400 two-byte letters are cut to 300 letters, which is
// 600 bytes. In the last case 299 letters and the two-byte one make 300 characters in 301 bytes; a
// cut at byte 300 would split that letter.
TEST(PruebaArchivos, FailureTextsAreCutToThreeHundredCharacters) {
  const std::string enie = "\xc3\xb1";
  std::string largo;
  for (int i = 0; i < 400; ++i) largo += enie;
  struct Caso {
    std::string texto;
    std::string esperado;
  };
  const std::vector<Caso> casos = {
      {"corto", "corto"},
      {std::string(300, 'a'), std::string(300, 'a')},
      {std::string(301, 'a'), std::string(300, 'a')},
      {largo, largo.substr(0, 600)},
      {std::string(299, 'a') + enie + "b", std::string(299, 'a') + enie},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(paso_fallido(caso.texto), (json{{"error", caso.esperado}, {"ok", false}}));
  }
}

namespace {

// A self-test folder with its surroundings replaced by plain fields. Tests set the fields before a
// step and read the counters after it; the counters add up over all steps run on the same object.
struct Escenario {
  CarpetaTemporal carpeta;
  Ui ui;
  std::optional<vquira::actualizacion::Oferta> oferta;
  std::optional<std::string> fallo_busqueda, fallo_instalacion;
  int instalaciones = 0, reinicios = 0;
  // The functions set here capture this and ui is passed by address, so the Escenario must outlive
  // the Entorno and stay where it is.
  Entorno entorno() {
    Entorno e{.version = "0.1.0", .endpoints = {"http://feed/x"}, .canal_esperado = "http://feed/x"};
    e.buscar = [this]() -> Resultado<std::optional<vquira::actualizacion::Oferta>> {
      // A search failure wins over an offer, so a test may leave both set.
      if (fallo_busqueda) return Fallo{*fallo_busqueda};
      return oferta;
    };
    e.ui = &ui;
    e.lecturas = 3;
    e.espera = std::chrono::milliseconds(0);
    e.instalar = [this](const vquira::actualizacion::Oferta&) {
      // Counted before the outcome is known, so a failed installation counts too. An empty
      // optional means it succeeded.
      ++instalaciones;
      return fallo_instalacion;
    };
    e.reiniciar = [this] { ++reinicios; };
    return e;
  }
  Resultado<json> correr(std::string_view paso) { return recorrer(entorno(), carpeta.ruta, paso); }
  void pantalla(Pantalla p) { ui.valor = static_cast<std::uint8_t>(p); }
};

}  // namespace

TEST(PruebaRecorrido, FirstUseWritesPreferencesAndAnOkResult) {
  Escenario s;
  s.pantalla(Pantalla::Entrar);
  const auto r = s.correr("primer-uso");
  ASSERT_TRUE(std::holds_alternative<json>(r)) << fallo_de(r);
  const json prefs = json::parse(CarpetaTemporal::leer(s.carpeta.ruta / "datos" / "preferencias.json"));
  // The id differs from run to run, so its form is checked (64 lowercase hexadecimal digits) and
  // the expected preferences are then rebuilt from the id that was read.
  const auto id = prefs.at("instalacion").get<std::string>();
  EXPECT_EQ(id.size(), 64u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(prefs, preferencias_nuevas(id));
  EXPECT_EQ(std::get<json>(r), (json{{"actualizacion_disponible", nullptr},
                                     {"canal", "http://feed/x"},
                                     {"canal_consultado", true},
                                     {"ok", true},
                                     {"pantalla", "entrar"},
                                     {"preferencias", prefs},
                                     {"sin_sesion", true},
                                     {"version", "0.1.0"}}));

  // A temporary stream takes the place of standard error. Its position still being 0 afterwards
  // shows that nothing was written to it.
  FILE* errores = std::tmpfile();
  EXPECT_EQ(terminar(s.carpeta.ruta, "primer-uso", r, errores), 0);
  EXPECT_EQ(json::parse(CarpetaTemporal::leer(s.carpeta.ruta / "resultado-primer-uso.json")),
            std::get<json>(r));
  EXPECT_EQ(std::ftell(errores), 0);
  std::fclose(errores);

  // Two runs never share an installation id.
  Escenario otro;
  otro.pantalla(Pantalla::Entrar);
  ASSERT_TRUE(std::holds_alternative<json>(otro.correr("primer-uso")));
  EXPECT_NE(std::get<json>(preferencias(otro.carpeta.ruta))["instalacion"], id);
}

// A case ends in one of two ways: a Fallo with its code, or a step result whose "ok" may still be
// false. The exit code is 0 just for a step result with "ok" true.
TEST(PruebaRecorrido, StepOutcomes) {
  struct Caso {
    const char* nombre;
    std::function<void(Escenario&)> preparar;
    std::string paso;
    std::string fallo;  // empty: a step result
    bool ok = false;
    std::string pantalla;
  };
  // Leaves the folder as a finished first use would, with the screen still on Entrar for the step
  // under test.
  const auto usada = [](Escenario& s) {
    s.pantalla(Pantalla::Entrar);
    ASSERT_TRUE(std::holds_alternative<json>(s.correr("primer-uso")));
  };
  const auto oferta = [](Escenario& s) { s.oferta = vquira::actualizacion::Oferta{.version = "0.2.0"}; };
  const std::vector<Caso> casos = {
      {"first use twice", usada, "primer-uso", "carpeta_ya_usada"},
      {"reopen a used folder", usada, "reabrir", "", true, "entrar"},
      {"reopen a fresh folder", [](Escenario& s) { s.pantalla(Pantalla::Entrar); }, "reabrir", "", false,
       "entrar"},
      {"reopen after the theme changed",
       [&](Escenario& s) {
         usada(s);
         // Still valid preferences, but no longer those the first use wrote: the step runs to its
         // end and reports "ok" false instead of a Fallo.
         auto p = std::get<json>(preferencias(s.carpeta.ruta));
         p["tema"] = "light-default";
         ASSERT_EQ(escribir_preferencias(s.carpeta.ruta, p), std::nullopt);
       },
       "reabrir", "", false, "entrar"},
      {"reopen with a short installation id",
       [&](Escenario& s) {
         usada(s);
         // Three characters where the first use writes 64; the rest of the preferences is as
         // expected, so the id alone makes "ok" false.
         ASSERT_EQ(escribir_preferencias(s.carpeta.ruta, preferencias_nuevas("abc")), std::nullopt);
       },
       "reabrir", "", false, "entrar"},
      {"no screen ever shown", [](Escenario&) {}, "primer-uso", "", false, "sin_formulario"},
      {"update screen with nothing offered", [](Escenario& s) { s.pantalla(Pantalla::Actualizar); },
       "primer-uso", "", false, "actualizar"},
      {"update screen with an offer",
       [&](Escenario& s) {
         // The update screen is right when there is an offer. The case above has the same screen
         // without one and must give "ok" false.
         oferta(s);
         s.pantalla(Pantalla::Actualizar);
       },
       "primer-uso", "", true, "actualizar"},
      {"no channel", [](Escenario& s) { s.pantalla(Pantalla::Entrar); }, "primer-uso",
       "canal_sin_configurar"},
      {"another channel", [](Escenario& s) { s.pantalla(Pantalla::Entrar); }, "primer-uso",
       "canal_incorrecto"},
      {"feed failure", [](Escenario& s) { s.fallo_busqueda = "feed caído"; }, "primer-uso", "feed caído"},
      {"unknown step", usada, "otro", "paso_desconocido"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Escenario s;
    caso.preparar(s);
    auto e = s.entorno();
    // These two cases change the Entorno, which preparar cannot reach. They are found by name, so
    // renaming a case in the table means renaming it here.
    if (std::string_view(caso.nombre) == "no channel") e.endpoints.clear();
    if (std::string_view(caso.nombre) == "another channel") e.endpoints = {"http://feed/otro"};
    const auto r = recorrer(e, s.carpeta.ruta, caso.paso);
    if (!caso.fallo.empty()) {
      EXPECT_EQ(fallo_de(r), caso.fallo);
    } else {
      ASSERT_TRUE(std::holds_alternative<json>(r)) << fallo_de(r);
      EXPECT_EQ(std::get<json>(r)["ok"], caso.ok);
      EXPECT_EQ(std::get<json>(r)["pantalla"], caso.pantalla);
    }
    FILE* errores = std::tmpfile();
    // && binds tighter than ?:, so this reads as (no failure expected and ok) ? 0 : 1.
    EXPECT_EQ(terminar(s.carpeta.ruta, caso.paso, r, errores), caso.fallo.empty() && caso.ok ? 0 : 1);
    // Even a failed step leaves this stream empty, because its outcome could be written to the
    // result file.
    EXPECT_EQ(std::ftell(errores), 0);
    std::fclose(errores);
    // Holds for the case with an offer too: "primer-uso" may see an update but does not install
    // it.
    EXPECT_EQ(s.instalaciones, 0);
  }
}

TEST(PruebaRecorrido, UpdateStepRecordsItsStartInstallsAndRestarts) {
  Escenario s;
  s.pantalla(Pantalla::Entrar);
  ASSERT_TRUE(std::holds_alternative<json>(s.correr("primer-uso")));
  // Taken before the update, to compare with the copy that the start record must carry.
  const json prefs = std::get<json>(preferencias(s.carpeta.ruta));
  s.oferta = vquira::actualizacion::Oferta{.version = "0.2.0"};
  s.pantalla(Pantalla::Actualizar);

  const auto r = s.correr("actualizar");
  ASSERT_TRUE(std::holds_alternative<json>(r)) << fallo_de(r);
  EXPECT_EQ(json::parse(CarpetaTemporal::leer(s.carpeta.ruta / "resultado-actualizar-inicio.json")),
            (json{{"desde", "0.1.0"}, {"hacia", "0.2.0"}, {"preferencias", prefs}}));
  EXPECT_EQ(s.instalaciones, 1);
  EXPECT_EQ(s.reinicios, 1);

  s.fallo_instalacion = "firma_invalida";
  EXPECT_EQ(fallo_de(s.correr("actualizar")), "firma_invalida");
  // Still 1 from the first update: a failed installation must not restart the application.
  EXPECT_EQ(s.reinicios, 1);

  // The restarted version finds nothing newer and does not install again.
  s.oferta.reset();
  s.pantalla(Pantalla::Entrar);
  const auto final = s.correr("actualizar");
  ASSERT_TRUE(std::holds_alternative<json>(final));
  EXPECT_EQ(std::get<json>(final)["ok"], true);
  // One successful and one failed installation make 2; the last step, with no offer, adds none.
  EXPECT_EQ(s.instalaciones, 2);
}

TEST(PruebaRecorrido, AnUnwritableResultGoesToStandardError) {
  CarpetaTemporal c, fuera;
  fs::create_symlink(fuera.ruta / "robado.json", c.ruta / "resultado-primer-uso.json");
  FILE* errores = std::tmpfile();
  // The step itself was "ok", yet the exit code is 1 because its result could not be saved.
  EXPECT_EQ(terminar(c.ruta, "primer-uso", json{{"ok", true}}, errores), 1);
  // The stream was just written to; C requires a repositioning call such as this before reading
  // from it.
  std::rewind(errores);
  char linea[64] = {};
  ASSERT_NE(std::fgets(linea, sizeof linea, errores), nullptr);
  EXPECT_STREQ(linea, "resultado_redirigido\n");
  std::fclose(errores);
  EXPECT_FALSE(fs::exists(fuera.ruta / "robado.json"));
}
