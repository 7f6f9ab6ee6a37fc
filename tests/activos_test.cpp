/*
 * Checks the table of built web files and the content policy sent with them. The asset tests read
 * the same tabla_activos(): one looks up requested paths and compares the path that answers,
 * another expands the entries and compares their bytes with the files under VQUIRA_DIST_DIR, so
 * that folder must hold the build the table was made from. The MIME and policy tests need no table
 * and compare plain text.
 */
#include "lib/activos.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "lib/contexto.hpp"

using namespace vquira;
namespace fs = std::filesystem;

namespace {
// A null result becomes "(none)", so a missed lookup shows up as a readable mismatch and not as a
// null dereference.
std::string_view ruta_servida(std::string_view pedida) {
  const auto* a = buscar_activo(tabla_activos(), pedida);
  return a ? a->ruta : "(none)";
}
}  // namespace

TEST(Activos, LookupFallbacks) {
  const auto& t = tabla_activos();
  // A lower bound, not an exact count: it stops the test early when the table came out empty or
  // nearly so.
  ASSERT_GE(t.entradas.size(), 45u);
  std::string_view script;
  for (const auto& e : t.entradas) {
    // The middle part of the script's name is not fixed here, so the entry is found by its two
    // ends; with several matches the last one wins.
    if (e.ruta.starts_with("assets/index-") && e.ruta.ends_with(".js")) script = e.ruta;
  }
  ASSERT_FALSE(script.empty());
  // pedida owns its text because some requests are built by concatenation; servida can be a view,
  // since it points at literals or at the table's own path.
  struct Caso {
    std::string pedida;
    std::string_view servida;
  };
  const std::vector<Caso> casos = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/index.html", "index.html"},
      {"/index", "index.html"},      // ".html" appended
      {"/chats/123", "index.html"},  // unknown: the single page
      {"/assets", "index.html"},     // a folder without its own index
      {"/" + std::string(script), script},
      {"/" + std::string(script) + "/", script},  // one trailing slash dropped
      {"/index.html?velmo-quira-prueba=1", "index.html"},
  };
  for (const auto& c : casos) EXPECT_EQ(ruta_servida(c.pedida), c.servida) << c.pedida;
}

TEST(Activos, MimeTypes) {
  const std::vector<std::pair<std::string_view, std::string_view>> casos = {
      {"index.html", "text/html"},           {"assets/a-1.js", "text/javascript"},
      {"assets/a-1.css", "text/css"},        {"assets/f-1.woff2", "font/woff2"},
      {"assets/f-1.woff", "font/woff"},      {"assets/i-1.png", "image/png"},
      {"assets/fondo-1.webp", "image/webp"}, {"x.bin", "application/octet-stream"},
  };
  for (const auto& [ruta, mime] : casos) EXPECT_EQ(tipo_mime(ruta), mime) << ruta;
}

TEST(Activos, EveryFileIsServedWithTheBuildOutputsBytes) {
  const auto& t = tabla_activos();
  std::size_t fuentes = 0;
  for (const auto& e : t.entradas) {
    const auto cuerpo = expandir(t, e);
    ASSERT_TRUE(cuerpo) << e.ruta;
    // A file that cannot be opened reads as zero bytes, so a non-empty entry without its file in
    // the build folder fails the comparison below.
    std::ifstream in(fs::path(VQUIRA_DIST_DIR) / e.ruta, std::ios::binary);
    const std::vector<std::uint8_t> original{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(*cuerpo, original) << e.ruta;
    if (e.ruta.starts_with("assets/inter-")) ++fuentes;
  }
  // An exact count, so a font file that is lost or added in the build is noticed even when the
  // remaining entries match.
  EXPECT_EQ(fuentes, 42u);
}

TEST(Contexto, ContentPolicyText) {
  const Origenes o{.backend = "https://b.example",
                   .backend_ws = "wss://b.example",
                   .plataforma = "https://api.example",
                   .asistente = "https://ai.example",
                   .web = "https://web.example"};
  EXPECT_EQ(politica_contenido(o, {"sha256-abc="}),
            "default-src 'self'; script-src 'self' 'sha256-abc='; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob: https://b.example https://api.example https://web.example; "
            "media-src 'self' blob: https://b.example https://api.example; "
            "connect-src 'self' vquira://ipc http://ipc.localhost https://b.example wss://b.example "
            "https://api.example https://ai.example https://web.example; "
            "font-src 'self' data:");
  // The origin keeps scheme, host and an explicit port and drops the path, here /rest/v1.
  EXPECT_EQ(origen_de("https://b.example:8443/rest/v1"), "https://b.example:8443");
  EXPECT_EQ(origen_de("http://127.0.0.1:54321/platform"), "http://127.0.0.1:54321");
}
