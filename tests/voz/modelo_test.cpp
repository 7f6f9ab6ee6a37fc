/*
 * Exercises the model's status and download commands against a local HTTP server and real folders.
 * A typical test sets what the server answers, builds a dispatcher from the settings, calls a
 * command, and then looks at the returned code, the file in place, the progress events and the
 * number of requests. A download uses a temporary name beside the model, so the failure cases also
 * check that no temporary stays and that an older file survives. Changes to rutas and ajustes have
 * to come before despachador() is called.
 */
#include "voz/modelo.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "servidor_http.hpp"
#include "voz_prueba.hpp"
#include "wav_prueba.hpp"

using namespace vquira;
using namespace vquira::voz::prueba;
using vquira::prueba::ServidorHttp;

namespace {

// Five and a half chunks, so the download takes several reads and the last one is short.
const std::string kModelo = azar(5 * 65'536 + 30'000);

// The handler reads servido, estado and espera at each request, so a test can change the answer
// between two downloads. servidor has to be declared before ajustes, whose address comes from it.
struct Descarga : Carpeta {
  std::string servido = kModelo;
  int estado = 200;
  ServidorHttp servidor{[this](const std::string& ruta) -> ServidorHttp::Respuesta {
    if (ruta == "/viejo") return {.estado = 302, .ubicacion = servidor.url("/m")};
    return {.estado = estado, .cuerpo = servido, .espera = espera};
  }};
  std::chrono::milliseconds espera{0};
  // Size and digest come from kModelo, not from servido: serving anything else is a mismatch by
  // construction.
  voz::AjustesModelo ajustes{servidor.url("/m"), kModelo.size(), sha256(kModelo)};

  Despachador despachador() { return Despachador(voz::comandos(rutas, eventos, ajustes), ejecutor); }
  bool sin_temporales() const {
    // No folder means no temporaries; iterating over a folder that does not exist would throw.
    if (!fs::exists(app())) return true;
    for (const auto& e : fs::directory_iterator(app())) {
      if (e.path().extension() == ".tmp") return false;
    }
    return true;
  }
};

}  // namespace

TEST(Modelo, AVerifiedModelIsNeitherFetchedNorAnnounced) {
  Descarga t;
  escribir(t.modelo(), kModelo);
  const auto d = t.despachador();
  EXPECT_EQ(t.llamar(d, "vquira_modelo_estado").valor, true);
  const auto r = t.llamar(d, "vquira_modelo_bajar");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.valor, nullptr);
  EXPECT_EQ(t.servidor.peticiones(), 0);
  EXPECT_TRUE(t.eventos.vistos.empty());
}

TEST(Modelo, AChangedOrShortFileIsNotUsableAndIsFetchedAgain) {
  std::string cambiado = kModelo;
  // One bit changes and the size stays the same, so the digest is what gives this file away.
  cambiado[100'000] ^= 1;
  // A changed file, one that is a byte short, and an empty text that stands for no file at all.
  for (const auto& local : {cambiado, kModelo.substr(0, kModelo.size() - 1), std::string()}) {
    Descarga t;
    if (!local.empty()) escribir(t.modelo(), local);
    const auto d = t.despachador();
    EXPECT_EQ(t.llamar(d, "vquira_modelo_estado").valor, false);
    const auto r = t.llamar(d, "vquira_modelo_bajar");
    EXPECT_TRUE(r.ok) << r.valor;
    EXPECT_EQ(t.servidor.peticiones(), 1);
    EXPECT_EQ(leer(t.modelo()), kModelo);
    EXPECT_EQ(t.llamar(d, "vquira_modelo_estado").valor, true);
    EXPECT_TRUE(t.sin_temporales());
    // One event per chunk, growing, the last one at 100 %.
    ASSERT_GE(t.eventos.vistos.size(), 6u);
    std::uint64_t antes = 0;
    for (const auto& [nombre, p] : t.eventos.vistos) {
      EXPECT_EQ(nombre, "vquira_modelo_avance");
      EXPECT_EQ(p["total"], kModelo.size());
      // Strictly greater, so neither a repeated event nor a first one with 0 bytes would pass.
      EXPECT_GT(p["recibidos"].get<std::uint64_t>(), antes);
      EXPECT_LE(p["recibidos"].get<std::uint64_t>() - antes, voz::kTrozo);
      antes = p["recibidos"];
    }
    EXPECT_EQ(t.eventos.vistos.back().second["recibidos"], kModelo.size());
  }
}

TEST(Modelo, BadDownloadsFailWithTheirCodeAndLeaveNothingBehind) {
  struct Caso {
    const char* nombre;
    std::string servido;
    int estado;
    const char* codigo;
  };
  std::string otro = kModelo;
  // A single bit differs and the size is right, for the case that must fail on the digest.
  otro[7] ^= 0x40;
  const std::vector<Caso> casos = {
      {"body too long", kModelo + azar(3 << 20, 9), 200, "huella_modelo"},
      {"body one byte too long", kModelo + "x", 200, "huella_modelo"},
      {"body too short", kModelo.substr(0, 200'000), 200, "huella_modelo"},
      {"empty body", "", 200, "huella_modelo"},
      {"same size, other digest", otro, 200, "huella_modelo"},
      {"404", "no está", 404, "descarga_modelo"},
      {"500", kModelo, 500, "descarga_modelo"},
  };
  for (const auto& c : casos) {
    Descarga t;
    escribir(t.modelo(), "un modelo viejo");
    t.servido = c.servido;
    t.estado = c.estado;
    const auto r = t.llamar(t.despachador(), "vquira_modelo_bajar");
    EXPECT_FALSE(r.ok) << c.nombre;
    EXPECT_EQ(r.valor, c.codigo) << c.nombre;
    EXPECT_TRUE(t.sin_temporales()) << c.nombre;
    EXPECT_EQ(leer(t.modelo()), "un modelo viejo") << c.nombre;  // a failed download replaces nothing
    // Also true for the body that is about 3 MiB too long: progress must not be reported beyond
    // the expected size.
    for (const auto& e : t.eventos.vistos) EXPECT_LE(e.second["recibidos"], kModelo.size()) << c.nombre;
  }
}

TEST(Modelo, RedirectsAreFollowedAndUnreachableHostsFail) {
  {
    Descarga t;
    t.ajustes.url = t.servidor.url("/viejo");
    EXPECT_TRUE(t.llamar(t.despachador(), "vquira_modelo_bajar").ok);
    EXPECT_EQ(leer(t.modelo()), kModelo);
  }
  Descarga t;
  std::string cerrado;
  {
    // Exists to obtain an address that was just in use; leaving the block destroys the server.
    ServidorHttp efimero([](const std::string&) { return ServidorHttp::Respuesta{}; });
    cerrado = efimero.url("/m");
  }
  t.ajustes.url = cerrado;  // nobody listens there any more
  EXPECT_EQ(t.llamar(t.despachador(), "vquira_modelo_bajar").valor, "descarga_modelo");
  EXPECT_TRUE(t.sin_temporales());
}

// An https download may be redirected to https only: a plain-http hop would hand the model to anyone on
// the way. The https server is a local one with a certificate of its own.
TEST(Modelo, AnHttpsDownloadIsNeverRedirectedToPlainHttp) {
  Descarga t;
  escribir(t.raiz / "servido", kModelo);
  const auto carpeta = t.raiz / "https";
  fs::create_directories(carpeta);
  const pid_t pid = ::fork();
  // The child becomes the https server. If python3 cannot be started it leaves through _exit,
  // which skips the exit handlers inherited from the test process.
  if (pid == 0) {
    ::execlp("python3", "python3", VQUIRA_SERVIDOR_HTTPS, carpeta.c_str(), (t.raiz / "servido").c_str(),
             t.servidor.url("/m").c_str(), nullptr);
    ::_exit(127);
  }
  // The file "puerto" signals that the server is ready and holds its port. The wait is at most 600
  // times 100 ms, one minute.
  for (int i = 0; i < 600 && !fs::exists(carpeta / "puerto"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(fs::exists(carpeta / "puerto")) << "the https server did not start";
  const std::string base = "https://127.0.0.1:" + leer(carpeta / "puerto");
  // The local certificate is signed by no authority the system knows, so the download is told to
  // accept this one.
  t.ajustes.autoridades = (carpeta / "ca.pem").string();
  struct Caso {
    const char* ruta;
    bool llega;
  };
  for (const auto& c : {Caso{"/a-http", false}, Caso{"/m", true}, Caso{"/a-https", true}}) {
    // Removed before each case, so that a model found afterwards can only come from this download.
    fs::remove(t.modelo());
    t.ajustes.url = base + c.ruta;
    const auto r = t.llamar(t.despachador(), "vquira_modelo_bajar");
    EXPECT_EQ(r.ok, c.llega) << c.ruta << " " << r.valor;
    EXPECT_EQ(fs::exists(t.modelo()), c.llega) << c.ruta;
  }
  EXPECT_EQ(t.servidor.peticiones(), 0);  // the plain-http address was never asked
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

TEST(Modelo, WithoutAUsableFolderBothCommandsSayCarpetaModelo) {
  Descarga t;
  t.rutas.datos.reset();
  auto d = t.despachador();
  EXPECT_EQ(t.llamar(d, "vquira_modelo_estado").valor, "carpeta_modelo");
  EXPECT_EQ(t.llamar(d, "vquira_modelo_bajar").valor, "carpeta_modelo");

  Descarga u;
  escribir(u.raiz / "archivo", "x");
  u.rutas.datos = u.raiz / "archivo";  // the folder would have to be made inside a file
  EXPECT_EQ(u.llamar(u.despachador(), "vquira_modelo_bajar").valor, "carpeta_modelo");
  // No request was made: the folder problem is found before the network is used.
  EXPECT_EQ(u.servidor.peticiones(), 0);
}

TEST(Modelo, ASecondDownloadJoinsTheRunningOneWithoutTakingAWorker) {
  Descarga t;
  t.espera = std::chrono::hours(1);  // held until the test lets it go
  // Its own threads let several commands be under way at once; pedir returns a future instead of
  // waiting.
  EjecutorHilos ejecutor;
  const Despachador d(voz::comandos(t.rutas, t.eventos, t.ajustes), ejecutor);
  auto a = pedir(d, "vquira_modelo_bajar");
  while (t.servidor.peticiones() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto b = pedir(d, "vquira_modelo_bajar");
  // With one worker in the held download, a transcription still gets the other one.
  auto texto = pedir(d, "vquira_transcribir", wav_valido(3200));
  // There is no model yet, so the transcription fails at once with this code. What matters is that
  // it answers at all while the download is held.
  EXPECT_EQ(esperar(texto).valor, "huella_modelo");
  // Shows that the download was still held when the transcription answered, so the answer did not
  // come after it.
  EXPECT_EQ(a.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  t.servidor.soltar();
  EXPECT_TRUE(esperar(a).ok);
  EXPECT_TRUE(esperar(b).ok);
  // Both callers succeeded on a single request, so the second shared the first one's download.
  EXPECT_EQ(t.servidor.peticiones(), 1);
  EXPECT_EQ(leer(t.modelo()), kModelo);

  // Once it is over, a failed outcome is not reused: the next request fetches again.
  t.estado = 404;
  fs::remove(t.modelo());
  EXPECT_EQ(t.llamar(t.despachador(), "vquira_modelo_bajar").valor, "descarga_modelo");
  t.estado = 200;
  EXPECT_TRUE(t.llamar(t.despachador(), "vquira_modelo_bajar").ok);
  // One shared download, one failed with 404 and one fetched again make 3.
  EXPECT_EQ(t.servidor.peticiones(), 3);
}

TEST(Modelo, AStalledServerOrAStopRequestEndsTheDownload) {
  {
    Descarga t;
    t.espera = std::chrono::hours(1);
    // The server would hold the answer for an hour; with a stall limit of one second the download
    // gives up by itself.
    t.ajustes.plazo_estancada = std::chrono::seconds(1);
    EXPECT_EQ(t.llamar(t.despachador(), "vquira_modelo_bajar").valor, "descarga_modelo");
    EXPECT_TRUE(t.sin_temporales());
  }
  Descarga t;
  t.espera = std::chrono::hours(1);
  std::stop_source parar;
  auto r = std::async(std::launch::async,
                      [&] { return voz::bajar(t.modelo(), t.ajustes, nullptr, parar.get_token()); });
  while (t.servidor.peticiones() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Sent once the server has the request, so the stop reaches a download that is already waiting
  // for its answer.
  parar.request_stop();
  // The limit of a minute is far below the hour the server would hold, so finishing in time is due
  // to the stop.
  ASSERT_EQ(r.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  EXPECT_EQ(r.get(), "descarga_modelo");
  EXPECT_TRUE(t.sin_temporales());
}

TEST(Modelo, SomethingOtherThanAFileInTheModelsPlaceIsNotUsable) {
  Descarga t;
  fs::create_directories(t.app());
  ASSERT_EQ(::mkfifo(t.modelo().c_str(), 0600), 0);  // opening it for reading must not block the check
  const auto d = t.despachador();
  EXPECT_EQ(t.llamar(d, "vquira_modelo_estado").valor, false);
  fs::remove(t.modelo());
  // A folder can have the model's name too, and has to give false instead of an error.
  fs::create_directories(t.modelo());
  EXPECT_EQ(t.llamar(d, "vquira_modelo_estado").valor, false);
}

TEST(Modelo, ALinkOrFifoAtTheTemporaryNameIsNeitherFollowedNorWaitedOn) {
  Descarga t;
  fs::create_directories(t.app());
  // The temporary name contains the process id, and the download runs in this same process, so the
  // test can occupy the name beforehand.
  const auto temporal =
      t.app() / (std::string(voz::kArchivoModelo) + "." + std::to_string(::getpid()) + ".tmp");
  const auto fuera = t.raiz / "fuera";
  escribir(fuera, "ajeno");
  fs::create_symlink(fuera, temporal);
  EXPECT_EQ(t.llamar(t.despachador(), "vquira_modelo_bajar").valor, "carpeta_modelo");
  EXPECT_EQ(leer(fuera), "ajeno");
  EXPECT_FALSE(fs::exists(t.modelo()));

  // mkfifo fails if the name exists, so its success shows that the refused attempt removed the
  // link. The FIFO goes the same way, and the third attempt finds the name free.
  ASSERT_EQ(::mkfifo(temporal.c_str(), 0600), 0);
  EXPECT_EQ(t.llamar(t.despachador(), "vquira_modelo_bajar").valor, "carpeta_modelo");
  EXPECT_TRUE(t.sin_temporales());
  EXPECT_TRUE(t.llamar(t.despachador(), "vquira_modelo_bajar").ok);
  EXPECT_EQ(leer(t.modelo()), kModelo);
}

TEST(Modelo, WhatAKilledDownloadLeftIsNeverTheModelAndGoesWithTheNextDownload) {
  Descarga t;
  fs::create_directories(t.app());
  // A process that has ended, and one that still runs (this test's parent).
  const pid_t muerto = ::fork();
  // The child ends at once and is then collected by waitpid. Until that happens a finished process
  // still holds its id and could pass for a running one.
  if (muerto == 0) ::_exit(0);
  ::waitpid(muerto, nullptr, 0);
  const auto temporal = [&](pid_t pid) {
    return t.app() / (std::string(voz::kArchivoModelo) + "." + std::to_string(pid) + ".tmp");
  };
  escribir(temporal(muerto), kModelo);  // even whole, a leftover is not the model
  escribir(temporal(::getppid()), kModelo.substr(0, 1000));
  // The folder now has two leftovers and no model. The download must remove the one whose process
  // has ended and keep the other, telling them apart by the id in the name.
  const auto d = t.despachador();
  EXPECT_EQ(t.llamar(d, "vquira_modelo_estado").valor, false);
  EXPECT_TRUE(t.llamar(d, "vquira_modelo_bajar").ok);
  EXPECT_EQ(leer(t.modelo()), kModelo);
  EXPECT_FALSE(fs::exists(temporal(muerto)));
  EXPECT_TRUE(fs::exists(temporal(::getppid())));  // another running download's file is left alone
}
