/*
 * Sends synthesised WAV clips through the transcription command and checks the reply, from a good
 * clip to refused bodies and unusable models. A fixture writes the test model into a scratch
 * folder and builds settings from that model's own size and SHA-256, so the command finds a file
 * that matches. Jobs run inline on the calling thread, which is why a test can read its reply as
 * soon as the dispatch returns.
 */
#include "voz/transcribir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "voz_prueba.hpp"
#include "wav_prueba.hpp"

using namespace vquira;
using namespace vquira::voz::prueba;

namespace {

// The file is read once per process and later calls share the same string by reference.
const std::string& modelo_generado() {
  static const std::string m = leer(VQUIRA_MODELO_PRUEBA);
  return m;
}

// n seconds of a 440 Hz tone that rises and falls, as the recorder would write it.
std::vector<std::uint8_t> tono(double segundos) {
  std::vector<std::uint8_t> d;
  const auto n = static_cast<std::size_t>(segundos * 16'000);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 16'000;
    // The second sine is the envelope: 0 at the start, 1 halfway through, so the peak stays near
    // 12,000, well within 16 bits.
    const auto s =
        static_cast<std::int16_t>(12'000 * std::sin(2 * M_PI * 440 * t) * std::sin(M_PI * t / segundos));
    d.push_back(static_cast<std::uint8_t>(s)), d.push_back(static_cast<std::uint8_t>(s >> 8));
  }
  return Wav().fmt().trozo("data", d).archivo();
}

class EjecutorContado : public EjecutorDirecto {
 public:
  void en_fondo(std::function<void()> t) override {
    ++trabajos;
    t();
  }
  int trabajos = 0;
};

// The dispatcher is built from the settings and the counting executor, so both must stay declared
// above it.
struct Transcripcion : Carpeta {
  voz::AjustesModelo ajustes{"http://127.0.0.1:1/m", modelo_generado().size(), sha256(modelo_generado())};
  EjecutorContado contado;
  Despachador d{voz::comandos(rutas, eventos, ajustes), contado};

  Transcripcion() { escribir(modelo(), modelo_generado()); }
};

// A failed ASSERT leaves only this helper; the calling test carries on with its next line.
void es_transcripcion(const Respuesta& r) {
  ASSERT_TRUE(r.ok) << r.valor;
  ASSERT_TRUE(r.valor.is_object());
  EXPECT_EQ(r.valor.size(), 2u);
  ASSERT_TRUE(r.valor["lang"].is_string());
  EXPECT_FALSE(r.valor["lang"].get<std::string>().empty());
  EXPECT_TRUE(r.valor["text"].is_string());
}

}  // namespace

TEST(Transcripcion, AClipGivesTheDetectedLanguageAndText) {
  Transcripcion t;
  testing::internal::CaptureStderr();
  es_transcripcion(t.llamar(t.d, "vquira_transcribir", tono(1.5)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // whisper.cpp's log lines go nowhere
  es_transcripcion(t.llamar(t.d, "vquira_transcribir", Wav().fmt().data(3200).archivo()));  // 0.1 s
}

TEST(Transcripcion, TwoAtOnceEachLoadTheirOwnModel) {
  Transcripcion t;
  Respuesta a, b;
  // Each thread writes only its own reply, and both are read after the joins.
  std::thread x([&] { a = t.llamar(t.d, "vquira_transcribir", tono(2)); });
  std::thread y([&] { b = t.llamar(t.d, "vquira_transcribir", tono(1)); });
  x.join();
  y.join();
  es_transcripcion(a);
  es_transcripcion(b);
}

TEST(Transcripcion, BadBodiesAreRefusedBeforeAnyWorkIsScheduled) {
  Transcripcion t;
  std::optional<Respuesta> r;
  t.d.despachar("vquira_transcribir", Json::object(), [&](Respuesta x) { r = x; });
  EXPECT_EQ(r->valor, "audio_invalido");
  // The samples must come as a raw body; a JSON array of bytes is refused too.
  t.d.despachar("vquira_transcribir", Json{{"bytes", {1, 2}}}, [&](Respuesta x) { r = x; });
  EXPECT_EQ(r->valor, "audio_invalido");
  EXPECT_EQ(t.llamar(t.d, "vquira_transcribir", Wav().fmt().data(3198).archivo()).valor, "audio_invalido");
  EXPECT_EQ(t.llamar(t.d, "vquira_transcribir", {}).valor, "audio_invalido");
  EXPECT_EQ(t.contado.trabajos, 0);
}

TEST(Transcripcion, AMissingDamagedOrUnloadableModelFailsWithItsCode) {
  const auto& m = modelo_generado();
  std::string danado = m;
  // Flipping one bit keeps the size the same, so only the digest can give the change away.
  danado[m.size() / 2] ^= 1;
  const std::string basura = azar(4096, 3);
  const std::string cortado = m.substr(0, m.size() - 1000);
  struct Caso {
    const char* nombre;
    std::optional<std::string> archivo;  // what lies at the model path
    std::string esperado;                // what the settings expect
    const char* codigo;
  };
  const std::vector<Caso> casos = {
      {"missing", std::nullopt, m, "huella_modelo"},
      {"one byte changed", danado, m, "huella_modelo"},
      {"cut short", cortado, m, "huella_modelo"},
      // Files that match their settings but are no model: whisper.cpp must refuse them, not crash.
      {"random bytes", basura, basura, "modelo"},
      {"cut inside the tensors", cortado, cortado, "modelo"},
  };
  for (const auto& c : casos) {
    // A new folder for each case keeps one case's model file from being found by the next.
    Carpeta t;
    voz::AjustesModelo a{"", c.esperado.size(), sha256(c.esperado)};
    if (c.archivo) escribir(t.modelo(), *c.archivo);
    Despachador d(voz::comandos(t.rutas, t.eventos, a), t.ejecutor);
    EXPECT_EQ(t.llamar(d, "vquira_transcribir", tono(0.5)).valor, c.codigo) << c.nombre;
  }
}

TEST(Transcripcion, AModelPathThatIsNotUtf8IsRefused) {
  Carpeta t;
  // The byte 0xFF never occurs in UTF-8. The folder must change before the model path is computed
  // below, and it stays under the scratch root so that cleanup removes it.
  t.rutas.datos = t.raiz / "datos-\xff";
  const auto& m = modelo_generado();
  escribir(t.modelo(), m);
  Despachador d(voz::comandos(t.rutas, t.eventos, {"", m.size(), sha256(m)}), t.ejecutor);
  EXPECT_EQ(t.llamar(d, "vquira_transcribir", tono(0.5)).valor, "ruta_modelo");
}
