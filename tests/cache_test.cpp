// Encrypted cache commands over real temporary folders and an in-memory key store.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "apoyo_dispositivo.hpp"
#include "cache/comandos.hpp"
#include "cache/formato.hpp"

using namespace vquira;
using namespace vquira::prueba_dispositivo;
namespace fs = std::filesystem;

namespace {

// Names the key's entry in `ll_.items`. Tests use it to read the key that the commands stored, or
// to replace it behind their back.
const std::pair<std::string, std::string> kClave{"com.lumar.velmoQuira", "vquira_cache_key"};

// Every test gets its own temporary folder, in-memory key store and command table. `llamar` runs
// the commands on the calling thread, so files and keys can be checked as soon as a helper
// returns. Tests also change `ll_` after the table is built and expect the commands to notice, so
// the table must work on this same store; `tabla_` is declared last and is therefore destroyed
// before it.
class Cache : public ::testing::Test {
 protected:
  Cache() {
    rutas_.datos = tmp_.ruta();
    tabla_ = cache::comandos(ll_, rutas_);
  }
  Respuesta leer(const std::string& id) { return llamar(tabla_, "vquira_cache_leer", {{"userId", id}}); }
  Respuesta guardar(const std::string& id, const std::string& v) {
    return llamar(tabla_, "vquira_cache_guardar", {{"userId", id}, {"value", v}});
  }
  Respuesta borrar(const std::string& id) { return llamar(tabla_, "vquira_cache_borrar", {{"userId", id}}); }
  fs::path carpeta() const { return tmp_.ruta() / "com.lumar.velmoQuira"; }
  // Only for valid ids: the result of `nombre_archivo` is dereferenced without a check.
  fs::path archivo(const std::string& id) const { return carpeta() / *cache::nombre_archivo(id); }
  // Counts every entry, a leftover temporary file included. A folder that does not exist yet sets
  // `ec` and counts as 0.
  std::size_t archivos() const {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(carpeta(), ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
  }

  CarpetaTemporal tmp_;
  plataforma::RutasFijas rutas_;
  plataforma::LlaveroEnMemoria ll_;
  std::vector<Comando> tabla_;
};

}  // namespace

TEST_F(Cache, ScopeIdsAndFileNames) {
  // The exact name is pinned because files already on disk are found only through it: another
  // derivation would make every saved scope look never written.
  EXPECT_EQ(cache::nombre_archivo("a"),
            "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb.cache");
  // Two 36-character UUIDs and a hyphen make 73 characters, within the limit of 80.
  const std::string dos_uuid = "0f8fad5b-d9cb-469f-a165-70867728950e-7c9e6679-7425-40de-944b-e07fc1f90ae7";
  for (const std::string& id : {std::string(80, 'a'), dos_uuid, std::string("Az09-")}) {
    EXPECT_EQ(guardar(id, "v"), Respuesta::exito()) << id;
    EXPECT_EQ(leer(id), Respuesta::exito("v")) << id;
  }
  const auto antes = archivos();
  // One character over the limit, empty, and characters other than ASCII letters, digits and
  // hyphens. The explicit length 3 keeps the embedded NUL in the string; without it the id would
  // be just "a".
  for (const std::string& id : {std::string(81, 'a'), std::string(), std::string("a_b"), std::string("a b"),
                                std::string("ñ"), std::string("../x"), std::string("a/b"),
                                std::string("a\0b", 3), std::string("a.cache"), std::string(1 << 20, 'a')}) {
    EXPECT_EQ(guardar(id, "v"), fallo("usuario_no_valido"));
    EXPECT_EQ(leer(id), fallo("usuario_no_valido"));
    EXPECT_EQ(borrar(id), fallo("usuario_no_valido"));
  }
  EXPECT_EQ(archivos(), antes);
  // Letter case matters.
  ASSERT_EQ(guardar("User", "mayúscula"), Respuesta::exito());
  ASSERT_EQ(guardar("user", "minúscula"), Respuesta::exito());
  // With names that ignored case, the second save would have replaced the first.
  EXPECT_NE(archivo("User"), archivo("user"));
  EXPECT_EQ(leer("User"), Respuesta::exito("mayúscula"));
  // Wrong argument types never reach the handler.
  EXPECT_FALSE(llamar(tabla_, "vquira_cache_leer", {{"userId", 5}}).ok);
  EXPECT_FALSE(llamar(tabla_, "vquira_cache_guardar", {{"userId", "u"}}).ok);
}

TEST_F(Cache, ReadOfANeverWrittenScopeCreatesNoKey) {
  // A scope without a file is a success with no value, which differs from the empty text a saved
  // "" gives back. The file has to be looked for before the key, or this read would leave a new
  // key in the store.
  EXPECT_EQ(leer("nadie"), Respuesta::exito());
  EXPECT_EQ(borrar("nadie"), Respuesta::exito());
  EXPECT_TRUE(ll_.items.empty());
  EXPECT_FALSE(fs::exists(carpeta()));
}

TEST_F(Cache, SizesAndFreshNonces) {
  ASSERT_EQ(guardar("u", ""), Respuesta::exito());
  // The format adds 28 bytes to the text: 0 gives 28 here, and 15728640 gives 15728668 below.
  EXPECT_EQ(fs::file_size(archivo("u")), 28u);
  EXPECT_EQ(leer("u"), Respuesta::exito(""));

  // Exactly 15 MiB, the largest text accepted; one more byte is refused.
  const std::string maximo(15728640, 'm');
  ASSERT_EQ(guardar("u", maximo), Respuesta::exito());
  EXPECT_EQ(fs::file_size(archivo("u")), 15728668u);
  EXPECT_EQ(guardar("u", maximo + "m"), fallo("cache_demasiado_grande"));
  // Checked before the id.
  EXPECT_EQ(guardar("no válido", maximo + "m"), fallo("cache_demasiado_grande"));
  // Neither refused write touched the stored text.
  EXPECT_EQ(leer("u"), Respuesta::exito(maximo));

  ASSERT_EQ(guardar("u", "igual"), Respuesta::exito());
  const auto primero = leer_bytes(archivo("u"));
  ASSERT_EQ(guardar("u", "igual"), Respuesta::exito());
  // The same text under the same key must give different bytes; equal files would mean a repeated
  // nonce.
  EXPECT_NE(leer_bytes(archivo("u")), primero);
  EXPECT_EQ(leer("u"), Respuesta::exito("igual"));
  EXPECT_EQ(ll_.items.size(), 1u);
  EXPECT_EQ(ll_.items.at(kClave).size(), 32u);
}

TEST_F(Cache, DamagedFilesAreInvalid) {
  ASSERT_EQ(guardar("u", "hola"), Respuesta::exito());
  const auto bueno = leer_bytes(archivo("u"));
  ASSERT_EQ(bueno.size(), 32u);
  // Flips the lowest bit of one byte at a time, each time from an intact copy, so no position in
  // the file can change unnoticed.
  for (std::size_t i = 0; i < bueno.size(); ++i) {
    auto malo = bueno;
    malo[i] ^= 0x01;
    escribir_bytes(archivo("u"), malo);
    EXPECT_EQ(leer("u"), fallo("cache_no_valida")) << "byte " << i;
  }
  // 27 is one byte short of the smallest possible file; 31 passes that minimum but lacks the last
  // byte of this one.
  for (std::size_t largo : {0u, 11u, 12u, 27u, 31u}) {
    escribir_bytes(archivo("u"), {bueno.begin(), bueno.begin() + static_cast<long>(largo)});
    EXPECT_EQ(leer("u"), fallo("cache_no_valida")) << largo;
  }
  // Over 20 MiB is refused by its size (a sparse file: nothing is read).
  escribir_bytes(archivo("u"), bueno);
  fs::resize_file(archivo("u"), (20u << 20) + 1);
  EXPECT_EQ(leer("u"), fallo("cache_no_valida"));
  // A text that is not UTF-8 once decrypted.
  const auto clave = ll_.items.at(kClave);
  // Encrypting with the stored key, without going through `guardar`, gives files that decrypt
  // correctly, so only the UTF-8 check can refuse them.
  cache::Clave k(std::span<const std::uint8_t, 32>(clave.data(), 32));
  // In order: bytes that never occur in UTF-8, a sequence cut off at the end, an overlong form and
  // a surrogate. The text before them puts the fault at offsets 0, 17, 24 and 19.
  for (const std::string& malo :
       {std::string("\xFF\xFE"), std::string(17, 'a') + "\xC3", std::string(24, 'a') + "\xC0\xAF",
        std::string(9, 'a') + "ñ" + std::string(8, 'b') + "\xED\xA0\x80"}) {
    escribir_bytes(archivo("u"), *cache::cifrar(k, malo));
    EXPECT_EQ(leer("u"), fallo("cache_no_valida")) << malo;
  }
  // Valid sequences of two, three and four bytes must still pass.
  const std::string bueno_largo = std::string(13, 'a') + "ñ€😀" + std::string(11, 'z');
  escribir_bytes(archivo("u"), *cache::cifrar(k, bueno_largo));
  EXPECT_EQ(leer("u"), Respuesta::exito(bueno_largo));
  // A folder where the file should be cannot be read.
  fs::remove(archivo("u"));
  fs::create_directory(archivo("u"));
  EXPECT_EQ(leer("u"), fallo("cache_no_disponible"));
  // A folder with something in it cannot be removed as an empty one could.
  fs::create_directory(archivo("u") / "dentro");
  EXPECT_EQ(borrar("u"), fallo("cache_no_disponible"));
}

TEST_F(Cache, KeyProblems) {
  ASSERT_EQ(guardar("u", "hola"), Respuesta::exito());
  const auto clave = ll_.items.at(kClave);
  // One byte short, one byte long, and empty. A key of the wrong size is reported and not
  // replaced, since a new key could not decrypt the files already written.
  for (std::size_t largo : {31u, 33u, 0u}) {
    ll_.items[kClave] = std::vector<std::uint8_t>(largo, 7);
    EXPECT_EQ(leer("u"), fallo("clave_cache_no_valida"));
    EXPECT_EQ(guardar("u", "otra"), fallo("clave_cache_no_valida"));
    EXPECT_EQ(ll_.items.at(kClave).size(), largo);  // left in place
  }
  ll_.items[kClave] = clave;
  // Also shows that the refused saves left the file alone.
  EXPECT_EQ(leer("u"), Respuesta::exito("hola"));

  ll_.disponible = false;
  EXPECT_EQ(leer("u"), fallo("llavero_no_disponible"));
  EXPECT_EQ(guardar("u", "otra"), fallo("llavero_no_disponible"));
  // Scopes without a file need no key, so they work while the store is unavailable.
  EXPECT_EQ(leer("otro"), Respuesta::exito());
  EXPECT_EQ(borrar("otro"), Respuesta::exito());
  ll_.disponible = true;

  // A lost key: the next read makes a new one and cannot decrypt; a write recovers the scope.
  ll_.items.clear();
  EXPECT_EQ(leer("u"), fallo("cache_no_valida"));
  EXPECT_EQ(ll_.items.at(kClave).size(), 32u);
  EXPECT_NE(ll_.items.at(kClave), clave);
  ASSERT_EQ(guardar("u", "de nuevo"), Respuesta::exito());
  EXPECT_EQ(leer("u"), Respuesta::exito("de nuevo"));
  // A key that cannot be stored.
  ll_.items.clear();
  ll_.agregar_falla = true;
  EXPECT_EQ(guardar("u", "x"), fallo("llavero_no_disponible"));
  // The key is obtained before the old file is touched.
  EXPECT_TRUE(fs::exists(archivo("u")));
}

TEST_F(Cache, FoldersAndFailedWritesKeepTheOldFile) {
  plataforma::RutasFijas sin_carpeta;
  const auto t2 = cache::comandos(ll_, sin_carpeta);
  EXPECT_EQ(llamar(t2, "vquira_cache_leer", {{"userId", "u"}}), fallo("carpeta_cache"));
  EXPECT_EQ(llamar(t2, "vquira_cache_guardar", {{"userId", "u"}, {"value", "x"}}), fallo("carpeta_cache"));
  EXPECT_EQ(llamar(t2, "vquira_cache_borrar", {{"userId", "u"}}), fallo("carpeta_cache"));

  // The data folder's parent is a file: it cannot be created.
  plataforma::RutasFijas bloqueada;
  escribir_bytes(tmp_.ruta() / "archivo", {1});
  bloqueada.datos = tmp_.ruta() / "archivo";
  EXPECT_EQ(
      llamar(cache::comandos(ll_, bloqueada), "vquira_cache_guardar", {{"userId", "u"}, {"value", "x"}}),
      fallo("carpeta_cache"));

  ASSERT_EQ(guardar("u", "anterior"), Respuesta::exito());
  // The temporary file cannot be written (a folder holds its name).
  const auto temporal = fs::path(archivo("u").string() + ".tmp");
  // The obstacles placed below work only if this is the name the write really uses.
  EXPECT_EQ(temporal.filename().string().substr(64), ".cache.tmp");
  fs::create_directory(temporal);
  EXPECT_EQ(guardar("u", "nueva"), fallo("cache_no_disponible"));
  EXPECT_EQ(leer("u"), Respuesta::exito("anterior"));
  fs::remove(temporal);

  // The disk fills up in the middle of the write (a file size limit stands in for a full disk).
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit antes{};
  ::getrlimit(RLIMIT_FSIZE, &antes);
  rlimit corto = antes;
  // Only the soft limit is lowered, so it can be raised again afterwards. With SIGXFSZ ignored,
  // writing past 4096 bytes fails with an error instead of ending the process.
  corto.rlim_cur = 4096;
  ::setrlimit(RLIMIT_FSIZE, &corto);
  // The reply is checked only after the limit is restored, so the test's own output is not cut
  // short.
  const auto r = guardar("u", std::string(100000, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &antes);
  EXPECT_EQ(r, fallo("cache_no_disponible"));
  EXPECT_EQ(leer("u"), Respuesta::exito("anterior"));
  // The next write overwrites the leftover temporary file.
  EXPECT_EQ(guardar("u", "nueva"), Respuesta::exito());
  EXPECT_EQ(leer("u"), Respuesta::exito("nueva"));

  EXPECT_EQ(borrar("u"), Respuesta::exito());
  EXPECT_FALSE(fs::exists(archivo("u")));
  // Deleting a scope that is already gone succeeds.
  EXPECT_EQ(borrar("u"), Respuesta::exito());
  EXPECT_EQ(leer("u"), Respuesta::exito());
}

TEST_F(Cache, LinksAndFifosInTheFilesPlaceAreNeitherFollowedNorWaitedOn) {
  ASSERT_EQ(guardar("otro", "de otro"), Respuesta::exito());
  ASSERT_EQ(guardar("u", "anterior"), Respuesta::exito());
  const auto temporal = fs::path(archivo("u").string() + ".tmp");
  const auto fuera = tmp_.ruta() / "fuera";
  escribir_bytes(fuera, {'a', 'j', 'e', 'n', 'o'});

  // The cache file itself: a link to another scope's file, a link to nowhere, a FIFO.
  const auto propio = leer_bytes(archivo("u"));
  fs::remove(archivo("u"));
  // Both scopes share one key and `cifrar` takes no id, so a followed link would decrypt correctly
  // and return the other scope's text.
  fs::create_symlink(archivo("otro"), archivo("u"));
  EXPECT_EQ(leer("u"), fallo("cache_no_disponible"));
  fs::remove(archivo("u"));
  ASSERT_EQ(::mkfifo(archivo("u").c_str(), 0600), 0);
  // A plain open of a FIFO for reading waits for a writer; `sin_colgarse` turns such a hang into a
  // failure.
  EXPECT_EQ(sin_colgarse([&] { return leer("u"); }), fallo("cache_no_disponible"));
  fs::remove(archivo("u"));
  escribir_bytes(archivo("u"), propio);

  // The temporary file: a link is not written through, a FIFO without a reader does not block.
  fs::create_symlink(fuera, temporal);
  EXPECT_EQ(guardar("u", "nueva"), fallo("cache_no_disponible"));
  // The reply alone would not show whether the link's target had been truncated or overwritten.
  EXPECT_EQ(leer_bytes(fuera), (std::vector<std::uint8_t>{'a', 'j', 'e', 'n', 'o'}));
  fs::remove(temporal);
  ASSERT_EQ(::mkfifo(temporal.c_str(), 0600), 0);
  EXPECT_EQ(sin_colgarse([&] { return guardar("u", "nueva"); }), fallo("cache_no_disponible"));
  EXPECT_EQ(leer("u"), Respuesta::exito("anterior"));
  fs::remove(temporal);
  // Once the obstacle is gone the same save works: the failures leave nothing behind that blocks
  // later writes.
  EXPECT_EQ(guardar("u", "nueva"), Respuesta::exito());
  EXPECT_EQ(leer("u"), Respuesta::exito("nueva"));
}
