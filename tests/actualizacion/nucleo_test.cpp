// The update core without the network: versions, feeds, signatures, unpacking and the swap.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "../apoyo_dispositivo.hpp"
#include "actualizacion/desempaque.hpp"
#include "actualizacion/feed.hpp"
#include "actualizacion/firmante.hpp"
#include "actualizacion/minisign.hpp"
#include "actualizacion/reemplazo.hpp"
#include "actualizacion/version.hpp"
#include "archivos.hpp"

using namespace vquira;
using namespace vquira::actualizacion;
using prueba::EntradaTar;
using prueba_dispositivo::CarpetaTemporal;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

// A file that is missing or cannot be opened reads as an empty string, so comparing with non-empty
// text also proves that the file is there.
std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Everything under a folder, as relative names, for "nothing else was written" checks.
std::vector<std::string> contenido(const fs::path& raiz) {
  std::vector<std::string> r;
  for (auto it = fs::recursive_directory_iterator(raiz); it != fs::recursive_directory_iterator(); ++it) {
    r.push_back(fs::relative(it->path(), raiz).string());
  }
  // Directory iteration has no fixed order. Sorting makes two listings comparable with == and puts
  // a folder's name before the names inside it, which the front() check of the unpacking test
  // relies on.
  std::sort(r.begin(), r.end());
  return r;
}

}  // namespace

TEST(Version, ParsesAndOrdersSemanticVersions) {
  // Near misses of the grammar: too few or too many numbers, leading zeros (also in a numeric
  // pre-release part), empty parts, a leading v, surrounding spaces. The last one is well formed,
  // but its twenty digits exceed a 64-bit integer, so it must be refused and not wrapped around.
  for (const char* malo : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "v1.2.3", " 1.2.3",
                           "1.2.3 ", "1.2.x", "-1.2.3", "1.2.3+", "1.2.3-a..b", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(leer_version(malo)) << malo;
  }
  // Each is lower than the next (the precedence example of semantic versioning, and build metadata).
  const std::vector<const char*> orden = {
      "0.1.0",         "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta",    "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
      "1.0.0+build.5", "1.0.1",        "1.10.0",        "2.0.0"};
  // Neighbours are compared in both directions. The list holds the pairs that comparing as text
  // gets wrong: beta.2 before beta.11 and 1.0.1 before 1.10.0, since numeric parts compare as
  // numbers.
  for (std::size_t i = 0; i + 1 < orden.size(); ++i) {
    const auto a = leer_version(orden[i]), b = leer_version(orden[i + 1]);
    ASSERT_TRUE(a && b) << orden[i] << " " << orden[i + 1];
    EXPECT_EQ(comparar(*a, *b), std::strong_ordering::less) << orden[i] << " < " << orden[i + 1];
    EXPECT_EQ(comparar(*b, *a), std::strong_ordering::greater);
  }
  // Build metadata takes no part in the order, so two builds of one version are equal and neither
  // updates the other.
  EXPECT_EQ(comparar(*leer_version("1.0.0+a"), *leer_version("1.0.0+b")), std::strong_ordering::equal);
}

TEST(Feed, DecidesFromStatusAndDocument) {
  const auto actual = *leer_version("0.1.0");
  // Kept as text so that it can be nested under "platforms" or, with its opening brace cut off by
  // substr(1), continue a top-level object.
  const std::string entrada = R"({"url":"https://example.test/a.tar.gz","signature":"c2ln"})";
  // Builds a feed with a single platform entry; naming another clave gives a valid feed that has
  // nothing for this target.
  const auto feed = [&](const std::string& version, const std::string& clave = "linux-x86_64") {
    return R"({"version":")" + version + R"(","notes":"n","pub_date":"2026-01-02T03:04:05Z","platforms":{")" +
           clave + R"(":)" + entrada + "}}";
  };
  struct Caso {
    const char* que;
    long estado;
    std::string cuerpo;
    // The number is compared with the index of the variant that decidir returns, so reordering its
    // alternatives breaks this table.
    int tipo;             // 0 no update, 1 offer, 2 error
    std::string error{};  // the start of the error text
  };
  // 100,000 open brackets, each closed again: balanced, so it must be refused for its depth. A
  // parser that recurses once per level could run out of stack on it.
  const std::string hondo = std::string(100000, '[') + std::string(100000, ']');
  // The status is judged before the body: 500 is an error although its body holds a newer version.
  // The huge body is kFeedMaximo letters plus two quotes, two bytes over the limit. Versions are
  // compared with the running 0.1.0, so 0.1.0-rc.1 counts as older and is not offered.
  const std::vector<Caso> casos = {
      {"204 means no update", 204, "", 0},
      {"another status is an error", 500, feed("0.2.0"), 2, kErrorEstadoFeed},
      {"a redirect that was not followed is not a success", 304, "", 2, kErrorEstadoFeed},
      {"a newer version is offered", 200, feed("0.2.0"), 1},
      {"a leading v is read", 200, feed("v0.2.0"), 1},
      {"the same version is no update", 200, feed("0.1.0"), 0},
      {"an older version is no update", 200, feed("0.0.9"), 0},
      {"a pre-release of the running version is older", 200, feed("0.1.0-rc.1"), 0},
      {"no entry for this target is an error", 200, feed("0.2.0", "darwin-x86_64"), 2,
       "the platform \"linux-x86_64\" was not found"},
      {"top-level url and signature serve a single target", 200, R"({"version":"0.2.0",)" + entrada.substr(1),
       1},
      {"no platforms and no url", 200, R"({"version":"0.2.0"})", 2, "the platform \"linux-x86_64\""},
      {"not JSON", 200, "<html>", 2,
       "the platform \"linux-x86_64\" was not found in the update feed: the feed is not JSON"},
      {"not an object", 200, "[1]", 2, "the platform"},
      {"deeply nested", 200, hondo, 2,
       "the platform \"linux-x86_64\" was not found in the update feed: the feed is nested"},
      {"huge", 200, "\"" + std::string(kFeedMaximo, 'a') + "\"", 2,
       "the platform \"linux-x86_64\" was not found in the update feed: the feed is too large"},
      {"version not a text", 200, R"({"version":2,"platforms":{}})", 2,
       "the update feed's \"version\" is not a text"},
      {"version not semantic", 200, feed("latest"), 2,
       "the update feed's version \"latest\" is not a semantic"},
      {"platforms not an object", 200, R"({"version":"0.2.0","platforms":[]})", 2,
       "the update feed's \"platforms\""},
      {"entry not an object", 200, R"({"version":"0.2.0","platforms":{"linux-x86_64":"x"}})", 2,
       "the platform"},
      {"url not a text", 200, R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":1,"signature":"s"}}})",
       2, "the update feed's \"url\" is not a text"},
      {"signature missing", 200, R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://a/b"}}})",
       2, "the update feed's entry"},
      {"url not a web address", 200,
       R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"file:///etc/passwd","signature":"s"}}})", 2,
       "the update feed's archive address"},
      {"notes of the wrong type", 200,
       R"({"version":"0.2.0","notes":[],"url":"https://a/b","signature":"s"})", 2,
       "the update feed's \"notes\""},
  };
  for (const auto& c : casos) {
    const auto d = decidir(c.estado, c.cuerpo, actual, "linux-x86_64");
    // This has to be an ASSERT: with another alternative in d, the std::get below would throw.
    ASSERT_EQ(static_cast<int>(d.index()), c.tipo) << c.que;
    if (c.tipo == 2) {
      EXPECT_TRUE(std::get<Fallo>(d).texto.starts_with(c.error)) << c.que << ": " << std::get<Fallo>(d).texto;
    }
  }
  // The offer hands on the feed's values unchanged, the signature still in Base64, and crudo keeps
  // the whole parsed document.
  const auto o = std::get<Oferta>(decidir(200, feed("0.2.0"), actual, "linux-x86_64"));
  EXPECT_EQ(o.version, "0.2.0");
  EXPECT_EQ(o.notas, "n");
  EXPECT_EQ(o.fecha, "2026-01-02T03:04:05Z");
  EXPECT_EQ(o.url, "https://example.test/a.tar.gz");
  EXPECT_EQ(o.firma, "c2ln");
  EXPECT_EQ(o.crudo["platforms"]["linux-x86_64"]["signature"], "c2ln");
}

TEST(Feed, AddressPlaceholdersAndTarget) {
  EXPECT_EQ(objetivo(), "linux-x86_64");
  // The target placeholder becomes the system alone, "linux", while objetivo() joins system and
  // architecture. A placeholder that occurs twice is replaced both times, here the version in the
  // path and in the query.
  EXPECT_EQ(
      direccion_feed(
          "https://h/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}?v={{current_version}}", "0.1.0"),
      "https://h/linux/x86_64/0.1.0/tar.gz?v=0.1.0");
  EXPECT_EQ(direccion_feed("https://h/latest.json", "0.1.0"), "https://h/latest.json");
}

TEST(Minisign, AcceptsBothFormsAndRefusesEveryForgery) {
  const auto par = nuevo_par();
  const auto otro = nuevo_par();
  const auto datos = bytes("the archive's bytes");
  const auto clave = a_base64(archivo_clave_publica(par));
  ASSERT_EQ(clave.size(), 152u);  // the setting's documented length
  // Minisign signs either the data itself (the legacy form) or a hash of it, and both must pass.
  // Each is tried wrapped in Base64, together with a wrapped key, and then as the plain text of
  // the two files.
  for (bool legado : {false, true}) {
    const auto archivo = archivo_firma(par, datos, "timestamp:1 file:a.tar.gz", legado);
    EXPECT_EQ(verificar(a_base64(archivo), clave, datos), std::nullopt) << legado;
    EXPECT_EQ(verificar(archivo, archivo_clave_publica(par), datos), std::nullopt) << "plain files too";
  }
  auto volteado = datos;
  // One flipped bit in one byte; the length stays the same, so just the signature check can notice
  // it.
  volteado[3] ^= 1;
  const auto buena = archivo_firma(par, datos, "c");
  auto comentario_cambiado = buena;
  // The searched text is 18 characters long and so is its replacement: a single letter changes, c
  // to d. The data's signature still holds, so the refusal must come from the global signature,
  // which covers the trusted comment.
  comentario_cambiado.replace(comentario_cambiado.find("trusted comment: c"), 18, "trusted comment: d");
  // The signature line of one key under the comment and global signature of another.
  const auto ajena = archivo_firma(otro, datos, "c");
  // Cuts the text at its newlines and drops whatever follows the last one; a signature file ends
  // with a newline, so its four lines come out whole.
  auto lineas = [](const std::string& s) {
    std::vector<std::string> r;
    std::size_t a = 0;
    for (std::size_t b; (b = s.find('\n', a)) != std::string::npos; a = b + 1)
      r.push_back(s.substr(a, b - a));
    return r;
  };
  const auto lb = lineas(buena), la = lineas(ajena);
  const std::string mezcla = lb[0] + "\n" + lb[1] + "\n" + la[2] + "\n" + la[3] + "\n";
  auto linea_corta = buena;
  // Removes characters 4 to 7 of the second line, one whole Base64 group. What remains still
  // decodes, but to three bytes too few, so the length check is reached and not the decoder's
  // error.
  linea_corta.erase(linea_corta.find('\n') + 5, 4);
  struct Caso {
    const char* que;
    std::string firma;
    std::string clave;
    std::vector<std::uint8_t> datos;
    std::string error;
  };
  // Each case spoils one thing and leaves the rest valid, so the text tells which check refused
  // it. For "three lines", rfind starts before the final newline and finds the end of the third
  // line, and substr keeps the text up to there.
  const std::vector<Caso> casos = {
      {"another key", a_base64(ajena), clave, datos, "the signature was made with another key"},
      {"a flipped byte", a_base64(buena), clave, volteado, "the signature does not match the data"},
      {"truncated data",
       a_base64(buena),
       clave,
       {datos.begin(), datos.end() - 1},
       "the signature does not match"},
      {"a changed trusted comment", a_base64(comentario_cambiado), clave, datos,
       "the trusted comment's signature"},
      {"a global signature from elsewhere", a_base64(mezcla), clave, datos,
       "the trusted comment's signature"},
      {"not Base64", "%%%", clave, datos, "the signature is not a minisign signature"},
      {"three lines", a_base64(buena.substr(0, buena.rfind('\n', buena.size() - 2) + 1)), clave, datos,
       "the signature file must have four lines"},
      {"a short signature line", a_base64(linea_corta), clave, datos, "the signature line is malformed"},
      {"empty", "", clave, datos, "the signature is not a minisign signature"},
      {"too long", std::string(10000, 'A'), clave, datos, "the signature is too long"},
      {"a malformed key", a_base64(buena), "AAAA", datos, "the public key is not a minisign key"},
      {"no key configured", a_base64(buena), "", datos, "the public key is not a minisign key"},
  };
  for (const auto& c : casos) {
    // verificar returns nothing on success and a text on refusal, so a value here means the
    // signature was rejected.
    const auto e = verificar(c.firma, c.clave, c.datos);
    ASSERT_TRUE(e) << c.que;
    EXPECT_TRUE(e->starts_with(c.error)) << c.que << ": " << *e;
  }
}

TEST(Desempaque, RefusesEntriesThatReachOutOrOverflow) {
  // 8 MiB of zeros shrink to a small archive, so a limit on the compressed size would not stop it;
  // the unpacked bytes have to be counted.
  const std::string ceros(8u << 20, '\0');
  struct Caso {
    const char* que;
    std::vector<EntradaTar> entradas;
    std::string error;
  };
  // Links are judged by where they lead from their own folder: d/l with x/../../.. goes to d/x,
  // back to d, to the root and then one above it. The two files of 600,000 bytes each fit the
  // limit of 1,048,576, but their sum of 1,200,000 does not, so the count must run over the whole
  // archive.
  const std::vector<Caso> casos = {
      {"parent traversal",
       {{.nombre = "../fuera", .contenido = "x"}},
       "the update archive holds an unsafe name"},
      {"nested traversal",
       {{.nombre = "a/../../fuera", .contenido = "x"}},
       "the update archive holds an unsafe name"},
      {"absolute path",
       {{.nombre = "/tmp/vquira-fuera", .contenido = "x"}},
       "the update archive holds an unsafe name"},
      {"absolute link",
       {{.tipo = EntradaTar::enlace, .nombre = "l", .destino = "/etc"}},
       "the update archive holds a link leading out"},
      {"climbing link",
       {{.tipo = EntradaTar::enlace, .nombre = "l", .destino = "../x"}},
       "the update archive holds a link leading out"},
      {"link climbing through itself",
       {{.tipo = EntradaTar::carpeta, .nombre = "d", .modo = 0755},
        {.tipo = EntradaTar::enlace, .nombre = "d/l", .destino = "x/../../.."}},
       "the update archive holds a link leading out"},
      {"hard link",
       {{.nombre = "a", .contenido = "x"},
        {.tipo = EntradaTar::duro, .nombre = "b", .destino = "/etc/passwd"}},
       "the update archive holds a hard link"},
      {"device file",
       {{.tipo = EntradaTar::dispositivo, .nombre = "null"}},
       "the update archive holds a special file"},
      {"named pipe", {{.tipo = EntradaTar::fifo, .nombre = "p"}}, "the update archive holds a special file"},
      {"zip bomb",
       {{.nombre = "ceros", .contenido = ceros}},
       "the update archive unpacks to more than allowed"},
      {"many files adding up",
       {{.nombre = "a", .contenido = ceros.substr(0, 600000)},
        {.nombre = "b", .contenido = ceros.substr(0, 600000)}},
       "the update archive unpacks to more than allowed"},
      {"empty archive", {}, "the update archive is empty"},
  };
  for (const auto& c : casos) {
    CarpetaTemporal t;
    // Staging lies one level below the temporary folder, so an entry that climbs one step lands
    // where contenido(t.ruta()) can see it.
    const auto destino = t.ruta() / "preparacion";
    fs::create_directory(destino);
    const auto e = desempacar(prueba::tar_gz(c.entradas), destino, {.bytes = 1u << 20, .entradas = 100});
    ASSERT_TRUE(e) << c.que;
    EXPECT_TRUE(e->starts_with(c.error)) << c.que << ": " << *e;
    // Nothing beside the staging folder.
    EXPECT_EQ(contenido(t.ruta()).front(), "preparacion") << c.que;
    for (const auto& n : contenido(t.ruta())) EXPECT_TRUE(n.starts_with("preparacion")) << c.que << ": " << n;
  }
  // The absolute path case would write outside the temporary folder, where the listings above do
  // not look, so it is checked by name.
  EXPECT_FALSE(fs::exists("/tmp/vquira-fuera"));

  // A truncated archive and garbage are damaged, not half-installed successes.
  const auto bueno = prueba::paquete("#!/bin/sh\n", "0.2.0");
  // The first half of a good archive starts like a valid one and breaks off later; the plain text
  // is no archive from its first byte. Both must return an error, whatever was already unpacked.
  for (const auto& roto : {std::vector<std::uint8_t>(bueno.begin(), bueno.begin() + bueno.size() / 2),
                           bytes("not an archive at all")}) {
    CarpetaTemporal t;
    EXPECT_TRUE(desempacar(roto, t.ruta()));
  }
  // Links that stay inside and descend are fine.
  CarpetaTemporal t;
  ASSERT_EQ(
      desempacar(prueba::tar_gz({{.tipo = EntradaTar::carpeta, .nombre = "lib", .modo = 0755},
                                 {.nombre = "lib/a.so.1", .contenido = "so", .modo = 04755},
                                 {.tipo = EntradaTar::enlace, .nombre = "a.so", .destino = "lib/a.so.1"}}),
                 t.ruta()),
      std::nullopt);
  // Reading through the link shows that it was created and leads to the unpacked file.
  EXPECT_EQ(leer(t.ruta() / "a.so"), "so");
  struct stat st {};
  ASSERT_EQ(::stat((t.ruta() / "lib/a.so.1").c_str(), &st), 0);
  // The entry was packed with 04755. The mask 07777 keeps the set-id and sticky bits in view, so a
  // leftover one would make this differ from 0755.
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "set-id bits are dropped";
}

namespace {
// An installed copy: the program, its desktop entry and a version file, in a folder of its own.
fs::path instalar_copia(const fs::path& raiz, const std::string& version) {
  const auto d = raiz / "velmo-quira";
  fs::create_directory(d);
  // The temporary stream is closed at the end of the statement, so the file is complete before its
  // mode is changed in the next one.
  std::ofstream(d / "velmo-quira") << "old program";
  fs::permissions(d / "velmo-quira", fs::perms::owner_all);
  std::ofstream(d / "velmo-quira.desktop") << "[Desktop Entry]\n";
  std::ofstream(d / "version") << version;
  return d;
}
}  // namespace

TEST(Reemplazo, SwapsInTheNewFolderOrLeavesTheOldOneWhole) {
  {
    CarpetaTemporal t;
    const auto d = instalar_copia(t.ruta(), "0.1.0");
    ASSERT_EQ(reemplazar(prueba::paquete("new program", "0.2.0"), d, "velmo-quira"), std::nullopt);
    EXPECT_EQ(leer(d / "version"), "0.2.0");
    EXPECT_EQ(leer(d / "velmo-quira"), "new program");
    // The four names are the install folder and the three files in it; a staging folder or a
    // backup left beside it would raise the count.
    EXPECT_EQ(contenido(t.ruta()).size(), 4u) << "no staging or old copy left beside it";
  }
  struct Caso {
    const char* que;
    std::vector<std::uint8_t> archivo;
    std::string error;
  };
  // Cutting the last 40 bytes removes the gzip trailer and part of what comes before it. Its
  // expected text is just the common beginning, since the point where the damage is noticed is not
  // fixed.
  const auto bueno = prueba::paquete("new program", "0.2.0");
  // Apart from the truncated one, these archives can be read to the end; what fails is their
  // content. The program must be a regular, executable file inside a single top folder, so mode
  // 0644 and a link of the right name are refused like a missing program.
  const std::vector<Caso> casos = {
      {"truncated", {bueno.begin(), bueno.end() - 40}, "the update archive"},
      {"no program",
       prueba::tar_gz({{.tipo = EntradaTar::carpeta, .nombre = "velmo-quira", .modo = 0755},
                       {.nombre = "velmo-quira/version", .contenido = "0.2.0"}}),
       "the update archive's program folder has no program"},
      {"program not runnable",
       prueba::tar_gz({{.tipo = EntradaTar::carpeta, .nombre = "velmo-quira", .modo = 0755},
                       {.nombre = "velmo-quira/velmo-quira", .contenido = "x", .modo = 0644}}),
       "the update archive's program folder has no program"},
      {"program is a link",
       prueba::tar_gz({{.tipo = EntradaTar::carpeta, .nombre = "velmo-quira", .modo = 0755},
                       {.tipo = EntradaTar::enlace, .nombre = "velmo-quira/velmo-quira", .destino = "x"}}),
       "the update archive's program folder has no program"},
      {"two top folders",
       prueba::tar_gz({{.nombre = "a", .contenido = "x"}, {.nombre = "b", .contenido = "y"}}),
       "the update archive must hold exactly one program folder"},
      {"traversal", prueba::tar_gz({{.nombre = "velmo-quira/../../x", .contenido = "x"}}),
       "the update archive holds an unsafe name"},
  };
  for (const auto& c : casos) {
    CarpetaTemporal t;
    const auto d = instalar_copia(t.ruta(), "0.1.0");
    // Taken before the attempt, so the comparison afterwards finds both lost files and leftover
    // staging folders.
    const auto antes = contenido(t.ruta());
    const auto e = reemplazar(c.archivo, d, "velmo-quira");
    ASSERT_TRUE(e) << c.que;
    EXPECT_TRUE(e->starts_with(c.error)) << c.que << ": " << *e;
    EXPECT_EQ(contenido(t.ruta()), antes) << c.que;
    EXPECT_EQ(leer(d / "version"), "0.1.0") << c.que;
    EXPECT_EQ(leer(d / "velmo-quira"), "old program") << c.que;
  }
}

TEST(Reemplazo, MissingInstallFolderIsAnError) {
  CarpetaTemporal t;
  const auto e = reemplazar(prueba::paquete("p", "0.2.0"), t.ruta() / "no-existe", "velmo-quira");
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->starts_with("the install folder is missing"));
  // The failed call must not create the install folder or leave staging behind, so the temporary
  // folder is still empty.
  EXPECT_TRUE(contenido(t.ruta()).empty());
}

// Signatures made by the minisign tool itself, in both forms, pass; a flipped byte does not.
TEST(Minisign, ReadsWhatTheMinisignToolWrites) {
  if (!fs::exists("/usr/bin/minisign")) GTEST_SKIP() << "the minisign package is not installed";
  CarpetaTemporal t;
  const auto d = t.ruta().string();
  std::vector<std::uint8_t> datos(300000);
  // A fixed pattern with values from 0 to 250, which fit a byte, so the data are the same in each
  // run.
  for (std::size_t i = 0; i < datos.size(); ++i) datos[i] = static_cast<std::uint8_t>(i * 7919 % 251);
  prueba_dispositivo::escribir_bytes(t.ruta() / "a.tar.gz", datos);
  // -W makes a key without a password, so the tool does not stop to ask for one. -l selects the
  // legacy form, and -x gives that signature its own file so that it does not overwrite the first.
  // The && chain ends at the first failure, which the status below reports.
  const std::string orden = "cd '" + d + "' && minisign -G -W -p m.pub -s m.sec >/dev/null && " +
                            "minisign -S -W -s m.sec -m a.tar.gz -t 'file:a.tar.gz' >/dev/null && " +
                            "minisign -S -l -W -s m.sec -m a.tar.gz -x legado.minisig -t 'legacy' >/dev/null";
  ASSERT_EQ(std::system(orden.c_str()), 0);
  const auto clave = a_base64(leer(t.ruta() / "m.pub"));
  for (const char* firma : {"a.tar.gz.minisig", "legado.minisig"}) {
    const auto f = a_base64(leer(t.ruta() / firma));
    EXPECT_EQ(verificar(f, clave, datos), std::nullopt) << firma;
    auto volteado = datos;
    // One bit flipped far inside the data, so a check that read just the beginning would miss it.
    volteado[12345] ^= 0x80;
    EXPECT_EQ(verificar(f, clave, volteado), "the signature does not match the data") << firma;
  }
}

// The folder holding the install cannot be written (made immutable, since root passes mode bits): the
// rights error, and the installed copy as it was.
TEST(Reemplazo, AFolderThatCannotBeWrittenFailsWithTheRightsError) {
  CarpetaTemporal t;
  const auto d = instalar_copia(t.ruta(), "0.1.0");
  const std::string fijar = "chattr +i '" + t.ruta().string() + "' 2>/dev/null";
  // Setting the flag needs rights and a file system that supports it; without them the folder
  // stays writable and the test would prove nothing, so it is skipped.
  if (std::system(fijar.c_str()) != 0) GTEST_SKIP() << "chattr is not available on this file system";
  const auto e = reemplazar(prueba::paquete("new program", "0.2.0"), d, "velmo-quira");
  // The flag is cleared before anything is asserted: a failed ASSERT leaves the test at once, and
  // an immutable folder could not be emptied or removed afterwards.
  const int liberado = std::system(("chattr -i '" + t.ruta().string() + "'").c_str());
  ASSERT_EQ(liberado, 0);
  EXPECT_EQ(e, kErrorMover);
  EXPECT_EQ(leer(d / "version"), "0.1.0");
  // The install folder and its three files, with no staging folder beside them.
  EXPECT_EQ(contenido(t.ruta()).size(), 4u);
}
