// Link opening (with a recording opener: no browser starts) and PDF saving into a real folder.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "apoyo_dispositivo.hpp"
#include "lib/enlaces.hpp"
#include "lib/pdf.hpp"
#include "platform/entorno.hpp"
#include "platform/rutas.hpp"

using namespace vquira;
using namespace vquira::prueba_dispositivo;
namespace fs = std::filesystem;

namespace {
const enlaces::Anfitriones kHosts{"web.velmo.test", "api.velmo.test",   "desk.velmo.test",
                                  "db.velmo.test",  "drive.google.com", "docs.google.com"};
}  // namespace

TEST(Enlaces, AllowListAndAddressRules) {
  struct Caso {
    std::string url;
    bool abre;
  };
  const std::vector<Caso> casos = {
      {"https://web.velmo.test", true},
      {"https://web.velmo.test/", true},
      {"https://api.velmo.test/files/a%20b.pdf?sig=x&y=1#p2", true},
      {"https://db.velmo.test?x=1", true},
      {"https://docs.google.com#frag", true},
      {"https://drive.google.com/ñandú/文件", true},
      {"https://desk.velmo.test/a\u00A0b", true},  // U+00A0 is not a control character
      {"https://DB.velmo.test/", false},
      {"https://db.velmo.test:443/", false},
      {"https://db.velmo.test:/", false},
      {"https://user@db.velmo.test/", false},
      {"https://db.velmo.test@evil.test/", false},
      {"http://db.velmo.test/", false},
      {"HTTPS://db.velmo.test/", false},
      {" https://db.velmo.test/", false},
      {"https:/db.velmo.test/", false},
      {"https://", false},
      {"https:/", false},
      {"", false},
      {"https:///path", false},
      {"https://?q", false},
      {"https://db.velmo.test./", false},
      {"https://x.db.velmo.test/", false},
      {"https://db.velmo.tes", false},
      {"https://db.velmo.testx/", false},
      {"https://evil.test/https://db.velmo.test/", false},
      {"https://db.velmo.test/a\tb", false},
      {"https://db.velmo.test/?q=\n", false},
      {"https://db.velmo.test#\r", false},
      {"https://\tdb.velmo.test/", false},
      {"https://db.velmo.test/\x7f", false},
      {"https://db.velmo.test/a\u0085b", false},  // C1 control
      {"https://db.velmo.test/a\u009Fb", false},
      {std::string("https://db.velmo.test/a\0b", 25), false},
      {"https://" + std::string(1 << 20, 'a'), false},
  };
  plataforma::AbridorFalso abridor;
  const std::vector<Comando> tabla{enlaces::comando(abridor, kHosts)};
  for (const auto& c : casos) {
    abridor.abiertos.clear();
    const auto r = llamar(tabla, "vquira_abrir_enlace", {{"url", c.url}});
    if (c.abre) {
      EXPECT_EQ(r, Respuesta::exito()) << c.url;
      EXPECT_EQ(abridor.abiertos, std::vector<std::string>{c.url}) << c.url;
    } else {
      EXPECT_EQ(r, fallo("enlace_no_permitido")) << c.url;
      EXPECT_TRUE(abridor.abiertos.empty()) << c.url;
    }
  }
  // An empty host setting allows nothing, not even an empty authority.
  EXPECT_FALSE(enlaces::permitido("https:///x", {"", "", "", "", "", ""}));
  abridor.arranca = false;
  EXPECT_EQ(llamar(tabla, "vquira_abrir_enlace", {{"url", "https://web.velmo.test/"}}),
            fallo("no_se_pudo_abrir"));
  EXPECT_FALSE(llamar(tabla, "vquira_abrir_enlace", {{"url", 1}}).ok);
}

// A development build opens the signed file addresses of its local backend too; nothing else of that
// origin, and nothing that a browser would turn into another path or another server.
TEST(Enlaces, SignedFileAddressesOfTheLocalBackend) {
  const std::string o = "http://127.0.0.1:54321";
  const std::string firmada =
      o + "/storage/v1/object/sign/chat-files/u1/2026/foto%20de%20Ana.png?token=eyJh.eyJ1.c2ln-_";
  struct Caso {
    std::string url;
    bool abre;
  };
  const std::vector<Caso> casos = {
      {firmada, true},
      {o + "/storage/v1/object/sign/b/%E6%96%87%25.pdf?token=t", true},
      {o + "/storage/v1/object/sign/b/...pdf?token=t", true},
      // the hosted backend's equivalent, through its host in the list
      {"https://db.velmo.test/storage/v1/object/sign/chat-files/a.pdf?token=t", true},
      {"https://db.velmo.test:8443/storage/v1/object/sign/chat-files/a.pdf?token=t", false},
      // other origins, user information, look-alike hosts
      {"http://127.0.0.1:54322/storage/v1/object/sign/b/a.pdf?token=t", false},
      {"http://127.0.0.1:543210/storage/v1/object/sign/b/a.pdf?token=t", false},
      {"http://127.0.0.1:5432/storage/v1/object/sign/b/a.pdf?token=t", false},
      {"http://127.0.0.1:54321.evil.test/storage/v1/object/sign/b/a.pdf?token=t", false},
      {"http://127.0.0.1:54321@evil.test/storage/v1/object/sign/b/a.pdf?token=t", false},
      {"http://x@127.0.0.1:54321/storage/v1/object/sign/b/a.pdf?token=t", false},
      {"https://127.0.0.1:54321/storage/v1/object/sign/b/a.pdf?token=t", false},
      {"HTTP://127.0.0.1:54321/storage/v1/object/sign/b/a.pdf?token=t", false},
      {"http://localhost:54321/storage/v1/object/sign/b/a.pdf?token=t", false},
      {"https://drive.google.com.evil.test/file", false},
      {"https://drіve.google.com/file", false},            // Cyrillic і
      {"https://xn--drve-s5a.google.com/file", false},     // its punycode form
      {"https://docs.google.com\u3002evil.test/", false},  // ideographic full stop
      // other schemes
      {"javascript:alert(1)//https://db.velmo.test/", false},
      {"file:///etc/passwd", false},
      {"file://127.0.0.1:54321/storage/v1/object/sign/b/a.pdf?token=t", false},
      {"data:text/html,<script>alert(1)</script>", false},
      // other paths of the same origin
      {o, false},
      {o + "/", false},
      {o + "/rest/v1/chat_messages?select=*", false},
      {o + "/storage/v1/object/public/b/a.pdf?token=t", false},
      {o + "/storage/v1/object/signx/b/a.pdf?token=t", false},
      {o + "/storage/v1/object/sign/a.pdf?token=t", false},
      {o + "/storage/v1/object/sign/b/a.pdf", false},
      {o + "/storage/v1/object/sign/b/a.pdf?token=", false},
      {o + "/storage/v1/object/sign/b/a.pdf?token=t&download=x", false},
      {o + "/storage/v1/object/sign/b/a.pdf?token=t#frag", false},
      {o + "/storage/v1/object/sign/b/a.pdf?other=t", false},
      // climbing out of the signed path, escaped or not
      {o + "/storage/v1/object/sign/b/../../../../rest/v1/x?token=t", false},
      {o + "/storage/v1/object/sign/b/./a.pdf?token=t", false},
      {o + "/storage/v1/object/sign/b/%2e%2e/%2E%2E/x?token=t", false},
      {o + "/storage/v1/object/sign/b/.%2e/x?token=t", false},
      {o + "/storage/v1/object/sign/b/a%2F..%2F..%2Fx?token=t", true},  // one segment; not a separator
      {o + "/storage/v1/object/sign/b\\..\\..\\x?token=t", false},
      {o + "/storage/v1/object/sign/b//a.pdf?token=t", false},
      {o + "/storage/v1/object/sign/b/a%2?token=t", false},
      {o + "/storage/v1/object/sign/b/a%zz?token=t", false},
      {o + "/storage/v1/object/sign/b/a b?token=t", false},
      {o + "/storage/v1/object/sign/b/a\tb?token=t", false},
      {o + "/storage/v1/object/sign/b/a.pdf?token=t\n", false},
      {o + "/storage/v1/object/sign/b/<script>?token=t", false},
  };
  plataforma::AbridorFalso abridor;
  const std::vector<Comando> tabla{enlaces::comando(abridor, kHosts, enlaces::origen_archivos_local(o))};
  for (const auto& c : casos) {
    abridor.abiertos.clear();
    const auto r = llamar(tabla, "vquira_abrir_enlace", {{"url", c.url}});
    EXPECT_EQ(r.ok, c.abre) << c.url;
    EXPECT_EQ(abridor.abiertos.size(), c.abre ? 1u : 0u) << c.url;
  }
  // A build whose backend is not plain http on the loopback address opens no such address.
  for (const char* b : {"https://db.velmo.test", "http://db.velmo.test:54321", "http://127.0.0.1",
                        "http://127.0.0.1:", "http://127.0.0.1:54321/x", ""}) {
    EXPECT_EQ(enlaces::origen_archivos_local(b), "") << b;
  }
  EXPECT_EQ(enlaces::origen_archivos_local("http://[::1]:54321"), "http://[::1]:54321");
  const std::vector<Comando> sin_local{enlaces::comando(abridor, kHosts)};
  EXPECT_FALSE(llamar(sin_local, "vquira_abrir_enlace", {{"url", firmada}}).ok);
}

TEST(Enlaces, TheToolGetsTheAddressAsItsOnlyArgumentAndTheUsersEnvironmentWithoutAShellAndIsNotWaitedFor) {
  // What the host set for its own drawing stays out of the tool's environment; what the user set
  // goes in, even under a name the host would have set.
  plataforma::fijar_para_si("VQUIRA_PRUEBA_PROPIA", "1");
  ::setenv("VQUIRA_PRUEBA_DEL_USUARIO", "suyo", 1);
  plataforma::fijar_para_si("VQUIRA_PRUEBA_DEL_USUARIO", "nuestro");
  ::setenv("VQUIRA_PRUEBA_PROPIA_LARGA", "x", 1);
  EXPECT_STREQ(std::getenv("VQUIRA_PRUEBA_PROPIA"), "1");
  EXPECT_STREQ(std::getenv("VQUIRA_PRUEBA_DEL_USUARIO"), "suyo");
  CarpetaTemporal t;
  const auto herramienta = t.ruta() / "abrir";
  const auto registro = t.ruta() / "argumentos";
  const auto seguir = t.ruta() / "seguir";
  ASSERT_EQ(::mkfifo(seguir.c_str(), 0600), 0);
  {
    // Like a browser run in the foreground: it stays until the test lets it go.
    std::ofstream f(herramienta);
    f << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" \"${VQUIRA_PRUEBA_PROPIA-ausente}\" "
      << "\"${VQUIRA_PRUEBA_DEL_USUARIO-ausente}\" \"${VQUIRA_PRUEBA_PROPIA_LARGA-ausente}\" > '"
      << registro.string() << ".tmp'\n"
      << "mv '" << registro.string() << ".tmp' '" << registro.string() << "'\n"
      << "read x < '" << seguir.string() << "'\nexit 3\n";
  }
  fs::permissions(herramienta, fs::perms::owner_all);
  const std::string url = "https://web.velmo.test/a b;$(touch x)'\"?q=`id`&r=*#f";
  auto abridor = plataforma::abridor_de_programa(herramienta);
  const std::vector<Comando> tabla{enlaces::comando(*abridor, kHosts)};
  EXPECT_EQ(sin_colgarse([&] {
              return llamar(tabla, "vquira_abrir_enlace", {{"url", url}});
            }),
            Respuesta::exito());
  sin_colgarse([&] {
    while (!fs::exists(registro)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
  });
  std::ofstream(seguir) << "listo\n";  // the tool may end now (its exit 3 is ignored)
  std::ifstream f(registro);
  std::string n, arg, propia, del_usuario, larga;
  std::getline(f, n);
  std::getline(f, arg);
  std::getline(f, propia);
  std::getline(f, del_usuario);
  std::getline(f, larga);
  EXPECT_EQ(n, "1");
  EXPECT_EQ(arg, url);
  EXPECT_EQ(propia, "ausente");
  EXPECT_EQ(del_usuario, "suyo");
  EXPECT_EQ(larga, "x");

  auto ausente = plataforma::abridor_de_programa(t.ruta() / "no-existe");
  const std::vector<Comando> t2{enlaces::comando(*ausente, kHosts)};
  EXPECT_EQ(llamar(t2, "vquira_abrir_enlace", {{"url", "https://web.velmo.test/"}}),
            fallo("no_se_pudo_abrir"));
}

namespace {
Json bytes_de(std::string_view s) {
  Json a = Json::array();
  for (unsigned char c : s) a.push_back(c);
  return a;
}
std::vector<fs::path> contenido(const fs::path& p) {
  std::vector<fs::path> v;
  for (const auto& e : fs::directory_iterator(p)) v.push_back(e.path());
  return v;
}
}  // namespace

TEST(Pdf, FileNames) {
  EXPECT_EQ(pdf::nombre_archivo(42, {0, 0}), "Velmo-Quira-42-0.pdf");
  EXPECT_EQ(pdf::nombre_archivo(4294967295u, {1700000000, 5}),
            "Velmo-Quira-4294967295-1700000000000000005.pdf");
  // Beyond 64 bits of nanoseconds.
  EXPECT_EQ(pdf::nombre_archivo(1, {40000000000LL, 999999999}), "Velmo-Quira-1-40000000000999999999.pdf");
  EXPECT_EQ(pdf::nombre_archivo(1, {-1, 999999999}), std::nullopt);
}

TEST(Pdf, SavingRules) {
  CarpetaTemporal t;
  plataforma::RutasFijas rutas;
  rutas.bajadas = t.ruta();
  const std::vector<Comando> tabla{pdf::comando(rutas)};
  const std::string doc = "%PDF-1.7\n\0\xFF binario\n%%EOF";

  const auto a = llamar(tabla, "vquira_exportar_pdf", {{"bytes", bytes_de(doc)}});
  const auto b = llamar(tabla, "vquira_exportar_pdf", {{"bytes", bytes_de("%PDF-")}});
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_NE(a.valor, b.valor);
  const auto nombre = a.valor.get<std::string>();
  EXPECT_TRUE(nombre.starts_with("Velmo-Quira-" + std::to_string(::getpid()) + "-")) << nombre;
  EXPECT_TRUE(nombre.ends_with(".pdf"));
  EXPECT_EQ(leer_bytes(t.ruta() / nombre), std::vector<std::uint8_t>(doc.begin(), doc.end()));
  const mode_t mascara = ::umask(0);
  ::umask(mascara);
  EXPECT_EQ(fs::status(t.ruta() / nombre).permissions(), static_cast<fs::perms>(0666 & ~mascara));
  EXPECT_EQ(contenido(t.ruta()).size(), 2u);

  for (const char* malo : {"%PDF", "", "%pdf-1.4", " %PDF-1.4", "PDF-1.4"}) {
    EXPECT_EQ(llamar(tabla, "vquira_exportar_pdf", {{"bytes", bytes_de(malo)}}), fallo("pdf_invalido"))
        << malo;
  }
  EXPECT_FALSE(llamar(tabla, "vquira_exportar_pdf", {{"bytes", "%PDF-1.4"}}).ok);
  EXPECT_FALSE(llamar(tabla, "vquira_exportar_pdf", {{"bytes", Json{37, 80, 68, 70, 45, 256}}}).ok);
  EXPECT_EQ(contenido(t.ruta()).size(), 2u);

  // No download folder: decided before the content is looked at.
  plataforma::RutasFijas sin;
  const std::vector<Comando> t2{pdf::comando(sin)};
  EXPECT_EQ(llamar(t2, "vquira_exportar_pdf", {{"bytes", bytes_de("no")}}), fallo("descargas"));
  EXPECT_EQ(llamar(t2, "vquira_exportar_pdf", {{"bytes", bytes_de(doc)}}), fallo("descargas"));

  // A clock before 1970.
  const std::vector<Comando> t3{pdf::comando(rutas, [] { return timespec{-5, 0}; })};
  EXPECT_EQ(llamar(t3, "vquira_exportar_pdf", {{"bytes", bytes_de(doc)}}), fallo("reloj"));

  // Same name twice (a frozen clock): the existing file is never overwritten.
  const std::vector<Comando> t4{pdf::comando(rutas, [] { return timespec{1, 2}; })};
  const auto primero = llamar(t4, "vquira_exportar_pdf", {{"bytes", bytes_de("%PDF-primero")}});
  ASSERT_TRUE(primero.ok);
  EXPECT_EQ(llamar(t4, "vquira_exportar_pdf", {{"bytes", bytes_de("%PDF-segundo")}}), fallo("guardar"));
  const auto guardado = leer_bytes(t.ruta() / primero.valor.get<std::string>());
  EXPECT_EQ(std::string(guardado.begin(), guardado.end()), "%PDF-primero");

  // A missing download folder cannot be written into.
  plataforma::RutasFijas ausente;
  ausente.bajadas = t.ruta() / "no-existe";
  EXPECT_EQ(llamar({pdf::comando(ausente)}, "vquira_exportar_pdf", {{"bytes", bytes_de(doc)}}),
            fallo("guardar"));

  // The disk fills up mid-write: the partial file is removed.
  const auto antes = contenido(t.ruta()).size();
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit viejo{};
  ::getrlimit(RLIMIT_FSIZE, &viejo);
  rlimit corto = viejo;
  corto.rlim_cur = 1000;
  ::setrlimit(RLIMIT_FSIZE, &corto);
  const auto r =
      llamar(tabla, "vquira_exportar_pdf", {{"bytes", bytes_de("%PDF-" + std::string(5000, 'x'))}});
  ::setrlimit(RLIMIT_FSIZE, &viejo);
  EXPECT_EQ(r, fallo("guardar"));
  EXPECT_EQ(contenido(t.ruta()).size(), antes);
}

TEST(Pdf, TheFileAsTheCallsBody) {
  CarpetaTemporal t;
  plataforma::RutasFijas rutas;
  rutas.bajadas = t.ruta();
  const std::vector<Comando> tabla{pdf::comando(rutas)};
  // Several megabytes holding every byte value.
  std::vector<std::uint8_t> doc{'%', 'P', 'D', 'F', '-', '1', '.', '3', '\n'};
  for (std::size_t i = 0; i < (6u << 20); i++) doc.push_back(static_cast<std::uint8_t>((i * 7919) >> 3));
  const auto r = llamar_cuerpo(tabla, "vquira_exportar_pdf", doc);
  ASSERT_TRUE(r.ok) << r.valor;
  EXPECT_EQ(leer_bytes(t.ruta() / r.valor.get<std::string>()), doc);

  for (const auto& malo : std::vector<std::string>{"", "%PDF", "PDF-1.4", std::string("\0%PDF-1.4", 9)}) {
    EXPECT_EQ(llamar_cuerpo(tabla, "vquira_exportar_pdf", {malo.begin(), malo.end()}), fallo("pdf_invalido"))
        << malo;
  }
  EXPECT_EQ(contenido(t.ruta()).size(), 1u);

  plataforma::RutasFijas sin;
  EXPECT_EQ(llamar_cuerpo({pdf::comando(sin)}, "vquira_exportar_pdf", doc), fallo("descargas"));
}

TEST(Pdf, TheDownloadsFolderIsTheUsersEntryOrElseDownloadsInHome) {
  struct Caso {
    const char* nombre;
    const char* entrada;  // line of the user's dirs file, or none
    const char* esperada;
  };
  for (const auto& c : {Caso{"no dirs file", nullptr, "Downloads"},
                        Caso{"entry", "XDG_DOWNLOAD_DIR=\"$HOME/Bajadas\"\n", "Bajadas"},
                        Caso{"other entries only", "XDG_MUSIC_DIR=\"$HOME/Música\"\n", "Downloads"}}) {
    CarpetaTemporal home, config;
    if (c.entrada) std::ofstream(config.ruta() / "user-dirs.dirs") << c.entrada;
    fs::create_directory(home.ruta() / "Bajadas");
    // A child of its own: GLib reads the folders once per process.
    EXPECT_EXIT(
        {
          ::setenv("HOME", home.ruta().c_str(), 1);
          ::setenv("XDG_CONFIG_HOME", config.ruta().c_str(), 1);
          const auto d = plataforma::rutas_del_sistema().descargas();
          std::_Exit(d == home.ruta() / c.esperada && fs::is_directory(*d) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.nombre;
  }
}
