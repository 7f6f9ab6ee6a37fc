// The update service against a real local HTTP server, and its bridge commands.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>

#include "../apoyo_dispositivo.hpp"
#include "../voz/servidor_http.hpp"
#include "actualizacion/comandos.hpp"
#include "actualizacion/firmante.hpp"
#include "actualizacion/servicio.hpp"
#include "archivos.hpp"
#include "lib/comandos.hpp"

using namespace vquira;
using namespace vquira::actualizacion;
using prueba::ServidorHttp;
using prueba_dispositivo::CarpetaTemporal;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty text, so a comparison against expected contents
// fails instead of throwing.
std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// A served release: the feed for `version`, its archive and the archive's signature.
struct Publicacion {
  // Made anew for each release. The service's key and the feed's default signature both come from
  // this pair, so they match unless a test signs with another nuevo_par().
  ParDeClaves par = nuevo_par();
  std::string version = "0.2.0";
  std::vector<std::uint8_t> archivo = prueba::paquete("new program", "0.2.0");
  std::string firma;  // Base64 of the signature file; made from `archivo` unless set
  // Template for the archive's reply. Tests set its transfer options and leave the body empty, and
  // the handler then fills in the current archive.
  ServidorHttp::Respuesta respuesta_archivo;
  long estado_feed = 200;

  std::string clave() const { return a_base64(archivo_clave_publica(par)); }
  // The handler keeps a pointer to this object, so the object must stay in place for as long as
  // the server runs. Fields are read when a request arrives, which lets a test change the release
  // between two calls.
  ServidorHttp::Manejador manejador() {
    return [this](const std::string& ruta) {
      ServidorHttp::Respuesta r;
      if (ruta == "/feed") {
        r.estado = static_cast<int>(estado_feed);
        if (estado_feed == 200) {
          // Without a fixed signature, the archive is signed as it stands at the moment of the
          // feed request. A test that alters the archive must therefore store a signature first,
          // or the altered bytes would be signed correctly.
          const auto f =
              firma.empty() ? a_base64(archivo_firma(par, archivo, "file:velmo-quira.tar.gz")) : firma;
          r.cuerpo =
              nlohmann::json{{"version", version},
                             {"notes", "Notas"},
                             {"platforms", {{"linux-x86_64", {{"url", url_archivo}, {"signature", f}}}}}}
                  .dump();
        }
      } else if (ruta == "/archivo.tar.gz") {
        // A copy, so filling the body for one request leaves the template unchanged for the next.
        r = respuesta_archivo;
        if (r.cuerpo.empty()) r.cuerpo.assign(archivo.begin(), archivo.end());
      } else {
        // Also reached by the missing-archive case, whose address becomes /archivo.tar.gz.nada.
        r.estado = 404;
      }
      return r;
    };
  }
  // Set by Entorno after construction, because the address comes from the server and the server
  // needs the handler first.
  std::string url_archivo;
};

// Member order matters: the server's handler points into pub, so pub is built before the server
// and destroyed after it.
struct Entorno {
  Publicacion pub;
  ServidorHttp servidor{pub.manejador()};
  CarpetaTemporal carpeta;
  Entorno() { pub.url_archivo = servidor.url("/archivo.tar.gz"); }

  // An installed copy of 0.1.0 in the temporary folder.
  fs::path instalar() {
    const auto d = carpeta.ruta() / "velmo-quira";
    fs::create_directory(d);
    // Each temporary stream closes at the end of its statement, so the contents are written out
    // before the next step uses the folder.
    std::ofstream(d / "velmo-quira") << "old program";
    fs::permissions(d / "velmo-quira", fs::perms::owner_all);
    std::ofstream(d / std::string(kEntradaEscritorio)) << "[Desktop Entry]\n";
    std::ofstream(d / "version") << "0.1.0";
    return d;
  }
  // Acts as version 0.1.0 against a feed that offers 0.2.0 by default. Without a folder the
  // service can still check and download. The one-second stall limit keeps the stalled-download
  // case short.
  ServicioActualizacion servicio(std::optional<fs::path> instalacion = std::nullopt) {
    return ServicioActualizacion({.endpoint = servidor.url("/feed"),
                                  .clave = pub.clave(),
                                  .version = "0.1.0",
                                  .instalacion = instalacion,
                                  .plazo_estancada = std::chrono::seconds(1)});
  }
};

// Progress events as received, in order.
struct Eventos {
  std::vector<nlohmann::json> lista;
  // The listener writes into this object, so it must outlive the download that reports to it.
  AlAvanzar oyente() {
    return [this](const nlohmann::json& e) { lista.push_back(e); };
  }
  // Adds up Progress events alone: Started carries the expected total, which would be counted
  // twice, and Finished carries no data.
  std::uint64_t suma() const {
    std::uint64_t s = 0;
    for (const auto& e : lista)
      if (e["event"] == "Progress") s += e["data"]["chunkLength"].get<std::uint64_t>();
    return s;
  }
};

}  // namespace

// One service asks four times while the release changes underneath it, so each answer has to come
// from a new request and not from an earlier result.
TEST(Servicio, ChecksTheFeed) {
  Entorno en;
  auto s = en.servicio();
  const auto d = s.buscar(std::chrono::milliseconds(5000), {});
  ASSERT_TRUE(std::holds_alternative<Oferta>(d));
  EXPECT_EQ(std::get<Oferta>(d).version, "0.2.0");
  // The feed now offers the version already running, which is no news rather than an offer.
  en.pub.version = "0.1.0";
  EXPECT_TRUE(std::holds_alternative<SinNovedad>(s.buscar(std::chrono::milliseconds(5000), {})));
  en.pub.estado_feed = 204;
  EXPECT_TRUE(std::holds_alternative<SinNovedad>(s.buscar(std::chrono::milliseconds(5000), {})));
  // Unlike 204, which means there is nothing to offer, a 503 is a failure with a fixed text.
  // std::get throws if the answer is of another kind, which also fails the test.
  en.pub.estado_feed = 503;
  EXPECT_EQ(std::get<Fallo>(s.buscar(std::chrono::milliseconds(5000), {})).texto, kErrorEstadoFeed);
}

TEST(Servicio, CheckGivesUpAtItsTimeOut) {
  ServidorHttp lento(
      [](const std::string&) { return ServidorHttp::Respuesta{.espera = std::chrono::minutes(5)}; });
  ServicioActualizacion s({.endpoint = lento.url("/feed"), .version = "0.1.0"});
  // The limit is 200 ms against a reply held back for five minutes, so only the time-out can end
  // this call promptly.
  const auto d = s.buscar(std::chrono::milliseconds(200), {});
  // Comes before the assertion because a failed ASSERT returns from the test at once and would
  // skip it.
  lento.soltar();
  ASSERT_TRUE(std::holds_alternative<Fallo>(d));
}

TEST(Servicio, DownloadReportsProgressInOrderAndVerifies) {
  // Runs once with a declared length and once without. The second round must still deliver the
  // whole archive, but reports a null contentLength because the total is not known in advance.
  for (bool con_longitud : {true, false}) {
    Entorno en;
    en.pub.respuesta_archivo.sin_longitud = !con_longitud;
    auto s = en.servicio();
    const auto oferta = std::get<Oferta>(s.buscar(std::chrono::milliseconds(5000), {}));
    Eventos ev;
    auto r = s.bajar(oferta, ev.oyente(), {});
    // The streamed message is evaluated only on failure. That matters here, since std::get of
    // Fallo would throw on a successful download.
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(r)) << std::get<Fallo>(r).texto;
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(r), en.pub.archivo);
    // The minimum is Started, one Progress and Finished; how many pieces the body arrives in is
    // not fixed.
    ASSERT_GE(ev.lista.size(), 3u);
    EXPECT_EQ(ev.lista.front()["event"], "Started");
    EXPECT_EQ(ev.lista.front()["data"]["contentLength"],
              con_longitud ? nlohmann::json(en.pub.archivo.size()) : nlohmann::json(nullptr));
    EXPECT_EQ(ev.lista.back(), (nlohmann::json{{"event", "Finished"}}));
    // Skips the first and last events, checked separately. Writing i + 1 on the left avoids
    // subtracting from an unsigned size.
    for (std::size_t i = 1; i + 1 < ev.lista.size(); ++i) EXPECT_EQ(ev.lista[i]["event"], "Progress");
    // Chunk lengths are increments, not running totals, so their sum must equal the archive's
    // size.
    EXPECT_EQ(ev.suma(), en.pub.archivo.size());
  }
}

TEST(Servicio, TamperedOrFailedDownloadsInstallNothing) {
  struct Caso {
    const char* que;
    // Alters the release before the check, while the service and its key stay those of a correct
    // setup.
    std::function<void(Publicacion&)> preparar;
    std::string error;
  };
  const std::vector<Caso> casos = {
      {"signed by another key",
       [](Publicacion& p) { p.firma = a_base64(archivo_firma(nuevo_par(), p.archivo, "c")); },
       "the signature was made with another key"},
      {"a flipped byte in the archive",
       [](Publicacion& p) {
         // Signs the good bytes before damaging them; otherwise the handler would sign the damaged
         // archive and the download would pass.
         p.firma = a_base64(archivo_firma(p.par, p.archivo, "c"));
         // XOR with a non-zero value is certain to change the middle byte while keeping the
         // length, so only the contents differ from what was signed.
         p.archivo[p.archivo.size() / 2] ^= 0x20;
       },
       "the signature does not match the data"},
      {"a truncated archive",
       [](Publicacion& p) {
         p.firma = a_base64(archivo_firma(p.par, p.archivo, "c"));
         // Drops the last ten bytes. The server sends the shortened body as a complete reply, so
         // the signature check has to catch it rather than the transfer.
         p.archivo.resize(p.archivo.size() - 10);
       },
       "the signature does not match the data"},
      {"a malformed signature", [](Publicacion& p) { p.firma = "bm90IGEgc2lnbmF0dXJl"; },
       "the signature is not a minisign"},
      {"the archive missing", [](Publicacion& p) { p.url_archivo += ".nada"; },
       "Download request failed with status: 404"},
      {"a server that stalls mid-download", [](Publicacion& p) { p.respuesta_archivo.estancar_tras = 100; },
       ""},
  };
  for (const auto& c : casos) {
    // A new server, key pair and folder for each case, so damage from one cannot reach the next.
    Entorno en;
    const auto d = en.instalar();
    // Must follow the construction of Entorno, which sets the archive's address that one case
    // extends, and precede the check, which reads the feed.
    c.preparar(en.pub);
    auto s = en.servicio(d);
    const auto oferta = std::get<Oferta>(s.buscar(std::chrono::milliseconds(5000), {}));
    Eventos ev;
    const auto r = s.bajar(oferta, ev.oyente(), {});
    en.servidor.soltar();
    ASSERT_TRUE(std::holds_alternative<Fallo>(r)) << c.que;
    EXPECT_TRUE(std::get<Fallo>(r).texto.starts_with(c.error)) << c.que << ": " << std::get<Fallo>(r).texto;
    // Version and program are both compared, so a partly replaced installation would show as well.
    EXPECT_EQ(leer(d / "version"), "0.1.0") << c.que;
    EXPECT_EQ(leer(d / "velmo-quira"), "old program") << c.que;
  }
}

// The same service and bytes are refused and then accepted, with only the desktop entry changing
// in between. The folder is therefore examined at each install, not just when the service is
// built.
TEST(Servicio, InstallsOnlyOverAnInstalledCopy) {
  Entorno en;
  const auto d = en.instalar();
  auto s = en.servicio(d);
  const auto oferta = std::get<Oferta>(s.buscar(std::chrono::milliseconds(5000), {}));
  // A caller that follows no progress passes an empty function.
  const auto bytes = std::get<std::vector<std::uint8_t>>(s.bajar(oferta, {}, {}));
  // A build folder (no desktop entry) is never replaced.
  fs::remove(d / std::string(kEntradaEscritorio));
  // The result is an error text, or nullopt on success. The version is read afterwards to show
  // that the refusal came before any change to it.
  EXPECT_EQ(s.instalar(bytes), "this copy was not installed from a package, so it cannot update itself");
  EXPECT_EQ(leer(d / "version"), "0.1.0");
  std::ofstream(d / std::string(kEntradaEscritorio)) << "[Desktop Entry]\n";
  ASSERT_EQ(s.instalar(bytes), std::nullopt);
  EXPECT_EQ(leer(d / "version"), "0.2.0");
  EXPECT_EQ(leer(d / "velmo-quira"), "new program");
}

namespace {
// Keeps messages by channel in sending order. The lock covers writing; the tests read the map
// after the command has returned.
class CanalesGrabados : public shell::Canales {
 public:
  void enviar(std::uint32_t canal, nlohmann::json m) override {
    std::lock_guard l(m_);
    mensajes[canal].push_back(std::move(m));
  }
  std::mutex m_;
  std::map<std::uint32_t, std::vector<nlohmann::json>> mensajes;
};

// Works with an executor that runs tasks inline: the reply must arrive before despachar returns,
// since it is written to a local. A command that never replies becomes a failure with its own
// text, so the test reports it instead of reading an empty optional.
Respuesta llamar(const Despachador& d, std::string_view cmd, const nlohmann::json& args) {
  std::optional<Respuesta> r;
  d.despachar(cmd, args, [&](Respuesta x) { r = std::move(x); });
  return r.value_or(Respuesta::fallo("sin respuesta"));
}
}  // namespace

// Follows the handles through a whole update: check returns one for the offer, download takes it
// and returns another for the bytes, and install needs both. The bad calls in between must leave
// the offer usable.
TEST(ComandosActualizacion, CheckDownloadInstallAndRelease) {
  Entorno en;
  const auto d = en.instalar();
  auto s = std::make_shared<const ServicioActualizacion>(en.servicio(d));
  shell::Recursos recursos;
  CanalesGrabados canales;
  prueba_dispositivo::EjecutorDirecto ej;
  Despachador desp(comandos(s, recursos, canales), ej);

  const auto chequeo =
      llamar(desp, "plugin:updater|check", {{"timeout", 5000}, {"headers", nlohmann::json::array()}});
  ASSERT_TRUE(chequeo.ok) << chequeo.valor;
  EXPECT_EQ(chequeo.valor["currentVersion"], "0.1.0");
  EXPECT_EQ(chequeo.valor["version"], "0.2.0");
  EXPECT_EQ(chequeo.valor["body"], "Notas");
  // The feed here carries no date, and the reply states that as null.
  EXPECT_EQ(chequeo.valor["date"], nullptr);
  EXPECT_EQ(chequeo.valor["rawJson"]["version"], "0.2.0");
  const auto rid = chequeo.valor["rid"].get<std::uint32_t>();

  // The handle is valid, so the refusal can only come from the channel text.
  EXPECT_EQ(
      llamar(desp, "plugin:updater|download", {{"onEvent", "canal"}, {"rid", rid}, {"headers", nullptr}})
          .valor,
      "onEvent is not a channel");
  // Now the channel is well formed and the handle was never issued, which isolates the other
  // check.
  EXPECT_EQ(llamar(desp, "plugin:updater|download",
                   {{"onEvent", "__CHANNEL__:9"}, {"rid", 999}, {"headers", nullptr}})
                .valor,
            "unknown update");
  const auto bajada = llamar(desp, "plugin:updater|download",
                             {{"onEvent", "__CHANNEL__:9"}, {"rid", rid}, {"headers", nullptr}});
  ASSERT_TRUE(bajada.ok) << bajada.valor;
  const auto& m = canales.mensajes[9];
  // At least Started, one Progress, Finished and the closing message. This also makes the size
  // minus two below valid.
  ASSERT_GE(m.size(), 4u);
  // The numbering starts at 0, has no gaps and includes the closing message.
  for (std::size_t i = 0; i < m.size(); ++i) EXPECT_EQ(m[i]["index"], i);
  EXPECT_EQ(m.front()["message"]["event"], "Started");
  EXPECT_EQ(m[m.size() - 2]["message"]["event"], "Finished");
  EXPECT_EQ(m.back()["end"], true);
  EXPECT_EQ(leer(d / "version"), "0.1.0") << "a download alone installs nothing";

  // The offered update's handle is not downloaded bytes, and closed handles are gone.
  EXPECT_EQ(llamar(desp, "plugin:updater|install", {{"updateRid", rid}, {"bytesRid", rid}}).valor,
            "unknown downloaded update");
  // The reply to a download is the bare handle, not an object as in the check.
  const auto bytes_rid = bajada.valor.get<std::uint32_t>();
  ASSERT_TRUE(llamar(desp, "plugin:updater|install", {{"updateRid", rid}, {"bytesRid", bytes_rid}}).ok);
  EXPECT_EQ(leer(d / "version"), "0.2.0");
  // Closing succeeds for both handles after the install, so installing does not release them by
  // itself.
  EXPECT_TRUE(recursos.cerrar(bytes_rid));
  EXPECT_TRUE(recursos.cerrar(rid));
  EXPECT_EQ(llamar(desp, "plugin:updater|download_and_install",
                   {{"onEvent", "__CHANNEL__:10"}, {"rid", rid}, {"headers", nullptr}})
                .valor,
            "unknown update");
}

// The check succeeds even though the signature is wrong, because the signature is judged only
// against downloaded bytes. The combined command must then stop before installing.
TEST(ComandosActualizacion, DownloadAndInstallFailsOnABadSignatureAndClosesTheChannel) {
  Entorno en;
  const auto d = en.instalar();
  en.pub.firma = a_base64(archivo_firma(nuevo_par(), en.pub.archivo, "c"));
  auto s = std::make_shared<const ServicioActualizacion>(en.servicio(d));
  shell::Recursos recursos;
  CanalesGrabados canales;
  prueba_dispositivo::EjecutorDirecto ej;
  Despachador desp(comandos(s, recursos, canales), ej);
  const auto rid = llamar(desp, "plugin:updater|check", {{"timeout", 5000}, {"headers", {{"X-Prueba", "1"}}}})
                       .valor["rid"];
  const auto r = llamar(desp, "plugin:updater|download_and_install",
                        {{"onEvent", "__CHANNEL__:3"}, {"rid", rid}, {"headers", nullptr}});
  EXPECT_EQ(r, Respuesta::fallo("the signature was made with another key"));
  // The channel gets its closing message on failure too, so a listener is not left waiting.
  EXPECT_EQ(canales.mensajes[3].back()["end"], true);
  EXPECT_EQ(leer(d / "version"), "0.1.0");
}

// Accepts the prefix followed by a whole positive number that fits 32 bits. Of the refused values,
// 1x has trailing text, 99999999999 exceeds 4294967295, and the last two lack the prefix or are
// not text.
TEST(ComandosActualizacion, ChannelArgument) {
  EXPECT_EQ(leer_canal("__CHANNEL__:12"), 12u);
  for (const nlohmann::json& v :
       {nlohmann::json("__CHANNEL__:"), nlohmann::json("__CHANNEL__:0"), nlohmann::json("__CHANNEL__:1x"),
        nlohmann::json("__CHANNEL__:99999999999"), nlohmann::json("12"), nlohmann::json(12)}) {
    EXPECT_FALSE(leer_canal(v)) << v;
  }
}
