// The Secret Service of the private session bus (a real, unlocked gnome-keyring): the store layer and
// the session and cache commands against it. These tests share the keyring and never run in parallel.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <thread>

#include "apoyo_dispositivo.hpp"
#include "cache/comandos.hpp"
#include "cache/formato.hpp"
#include "llavero/sesion.hpp"

using namespace vquira;
using namespace vquira::prueba_dispositivo;
using plataforma::Estado;

namespace {

// Commands and direct store calls meet under this service value: contar and ll_ find what the
// commands wrote by passing it with the account name, so it must equal the value the commands
// store under.
constexpr const char* kServicio = "com.lumar.velmoQuira";

// Items with these attributes, counted straight through libsecret.
int contar(const char* cuenta) {
  // SECRET_SCHEMA_DONT_MATCH_NAME keeps the schema name "x" out of the search, so items match on
  // service and account alone, whichever schema wrote them. The null entry ends the attribute
  // list.
  static const SecretSchema esquema = {"x",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  GError* e = nullptr;
  // SECRET_SEARCH_ALL matters here: without it the search gives back at most one item, and a
  // duplicate would go unnoticed.
  GList* l = secret_password_search_sync(&esquema, SECRET_SEARCH_ALL, nullptr, &e, "service", kServicio,
                                         "account", cuenta, nullptr);
  // A failed search also gives a null list, which has length 0. This check keeps such a failure
  // from passing as "no items".
  EXPECT_EQ(e, nullptr);
  if (e) g_error_free(e);
  const int n = static_cast<int>(g_list_length(l));
  g_list_free_full(l, g_object_unref);
  return n;
}

// Gives each test a store object of its own with a 3 second deadline and an empty session item.
// Other items, the cache key among them, stay in the keyring from one test to the next, so tests
// that need those absent must delete them first.
class LlaveroReal : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("VELMO_QUIRA_PRUEBA");
    // NoEncontrado is fine here, as on a first run; only Fallo stops the test before its body
    // runs.
    ASSERT_NE(ll_->borrar(kServicio, "vquira_sesion_velmo"), Estado::Fallo)
        << "no unlocked keyring on this bus";
  }
  std::unique_ptr<plataforma::Llavero> ll_ = plataforma::llavero_secret_service(std::chrono::seconds(3));
};

}  // namespace

// Every payload goes through the same round: delete, confirm absence, add, read back byte for
// byte. The empty payload must come back as Ok with no bytes, which is a different answer from
// NoEncontrado.
TEST_F(LlaveroReal, StoreLayerIsBinaryExact) {
  std::vector<std::uint8_t> todos(256);
  for (int i = 0; i < 256; ++i) todos[i] = static_cast<std::uint8_t>(i);
  // Covers no bytes at all, zero bytes mixed with invalid UTF-8, each byte value once, and 64 KiB
  // of zeros. Text handling that stops at a zero or re-encodes would fail on one of these.
  for (const auto& datos : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0, 0, 0xFF, 0xC3}, todos,
                            std::vector<std::uint8_t>(65536, 0)}) {
    // Adding does not replace: a second agregar under the same account leaves two items, and a
    // lookup would then give the older payload.
    ASSERT_NE(ll_->borrar(kServicio, "vquira_prueba_binaria"), Estado::Fallo);
    EXPECT_EQ(ll_->buscar(kServicio, "vquira_prueba_binaria").estado, Estado::NoEncontrado);
    ASSERT_EQ(ll_->agregar(kServicio, "vquira_prueba_binaria", datos), Estado::Ok);
    const auto s = ll_->buscar(kServicio, "vquira_prueba_binaria");
    EXPECT_EQ(s.estado, Estado::Ok);
    EXPECT_EQ(s.datos, datos);
  }
  // The loop leaves its last payload stored, so the first delete finds an item and the second one
  // does not.
  EXPECT_EQ(ll_->borrar(kServicio, "vquira_prueba_binaria"), Estado::Ok);
  EXPECT_EQ(ll_->borrar(kServicio, "vquira_prueba_binaria"), Estado::NoEncontrado);
}

TEST_F(LlaveroReal, SessionCommands) {
  // The table is built once, before the variable is set further down. The test relies on the mode
  // check being asked again at each command, not when the table is made.
  const auto tabla = llavero::comandos_sesion(*ll_, llavero::en_prueba_del_proceso({"velmo-quira"}));
  // With nothing stored, reading succeeds without a value, and deleting succeeds as well; absence
  // is not an error for the commands.
  EXPECT_EQ(llamar(tabla, "vquira_sesion_leer"), Respuesta::exito());
  EXPECT_EQ(llamar(tabla, "vquira_sesion_borrar"), Respuesta::exito());

  // The limit is inclusive: 65536 bytes are accepted, 65537 are refused. A refused save must leave
  // the earlier value in place, which the read after it confirms.
  const std::string limite(65536, 's');
  EXPECT_EQ(llamar(tabla, "vquira_sesion_guardar", {{"value", limite}}), Respuesta::exito());
  EXPECT_EQ(llamar(tabla, "vquira_sesion_leer"), Respuesta::exito(limite));
  EXPECT_EQ(llamar(tabla, "vquira_sesion_guardar", {{"value", limite + "s"}}), fallo("sesion_no_valida"));
  EXPECT_EQ(llamar(tabla, "vquira_sesion_leer"), Respuesta::exito(limite));

  EXPECT_EQ(llamar(tabla, "vquira_sesion_guardar", {{"value", ""}}), Respuesta::exito());
  EXPECT_EQ(llamar(tabla, "vquira_sesion_leer"), Respuesta::exito(""));

  // Raw string, so the NUL travels as the six characters of its JSON escape and not as a zero
  // byte. Saving twice must end with one item holding the second value, hence the count.
  const std::string json = R"({"access_token":"ñ€😀","nul":"a\u0000b"})";
  EXPECT_EQ(llamar(tabla, "vquira_sesion_guardar", {{"value", "primera"}}), Respuesta::exito());
  EXPECT_EQ(llamar(tabla, "vquira_sesion_guardar", {{"value", json}}), Respuesta::exito());
  EXPECT_EQ(contar("vquira_sesion_velmo"), 1);
  EXPECT_EQ(llamar(tabla, "vquira_sesion_leer"), Respuesta::exito(json));

  // Data that is not UTF-8 fails every read until it is replaced.
  ASSERT_EQ(ll_->borrar(kServicio, "vquira_sesion_velmo"), Estado::Ok);
  // 0xFF cannot occur in UTF-8. The item is planted through the store layer, then read twice and
  // compared, to show that a failing read neither deletes nor repairs it; only the next save
  // replaces it.
  const std::vector<std::uint8_t> malo{'{', 0xFF, 0xFE, '}'};
  ASSERT_EQ(ll_->agregar(kServicio, "vquira_sesion_velmo", malo), Estado::Ok);
  EXPECT_EQ(llamar(tabla, "vquira_sesion_leer"), fallo("sesion_no_valida"));
  EXPECT_EQ(llamar(tabla, "vquira_sesion_leer"), fallo("sesion_no_valida"));
  EXPECT_EQ(ll_->buscar(kServicio, "vquira_sesion_velmo").datos, malo);
  EXPECT_EQ(llamar(tabla, "vquira_sesion_guardar", {{"value", "otra"}}), Respuesta::exito());
  EXPECT_EQ(llamar(tabla, "vquira_sesion_leer"), Respuesta::exito("otra"));

  // Self-test mode with an empty variable: the stored item is neither read nor replaced nor removed.
  ::setenv("VELMO_QUIRA_PRUEBA", "", 1);
  // In this mode a read answers as if nothing were stored and a delete reports success without
  // deleting. The read after unsetenv must still give "otra", which proves the item was left
  // alone.
  EXPECT_EQ(llamar(tabla, "vquira_sesion_leer"), Respuesta::exito());
  EXPECT_EQ(llamar(tabla, "vquira_sesion_guardar", {{"value", "x"}}), fallo("sin_cuentas_en_prueba"));
  EXPECT_EQ(llamar(tabla, "vquira_sesion_borrar"), Respuesta::exito());
  ::unsetenv("VELMO_QUIRA_PRUEBA");
  EXPECT_EQ(llamar(tabla, "vquira_sesion_leer"), Respuesta::exito("otra"));

  EXPECT_EQ(llamar(tabla, "vquira_sesion_borrar"), Respuesta::exito());
  EXPECT_EQ(contar("vquira_sesion_velmo"), 0);
  EXPECT_EQ(llamar(tabla, "vquira_sesion_leer"), Respuesta::exito());
}

// The file format, proven by decrypting one file here with OpenSSL and the key read from the keyring.
TEST_F(LlaveroReal, CacheFileDecryptsIndependently) {
  CarpetaTemporal t;
  plataforma::RutasFijas rutas;
  rutas.datos = t.ruta();
  const auto tabla = cache::comandos(*ll_, rutas);
  const std::string texto = R"({"threads":[],"messages":{},"queue":[],"rejected":[],"ñ":"😀"})";
  ASSERT_EQ(llamar(tabla, "vquira_cache_guardar", {{"userId", "a"}, {"value", texto}}), Respuesta::exito());

  // The key is taken straight from the keyring rather than through the cache code, so an error
  // shared by its writing and reading sides cannot hide. 32 bytes is the AES-256 key size.
  const auto clave = ll_->buscar(kServicio, "vquira_cache_key");
  ASSERT_EQ(clave.estado, Estado::Ok);
  ASSERT_EQ(clave.datos.size(), 32u);
  // SHA-256("a") in hex.
  const auto archivo = leer_bytes(t.ruta() / "com.lumar.velmoQuira" /
                                  "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb.cache");
  // The 28 extra bytes are a 12 byte nonce in front and a 16 byte tag at the end; GCM ciphertext
  // is as long as the text itself.
  ASSERT_EQ(archivo.size(), texto.size() + 28);

  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string claro(texto.size(), '\0');
  int n = 0, fin = 0;
  std::vector<std::uint8_t> tag(archivo.end() - 16, archivo.end());
  ASSERT_EQ(EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr), 1);
  // The nonce length has to be set after the cipher is chosen and before the key and nonce are
  // loaded, which is why initialisation takes two calls.
  ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr), 1);
  ASSERT_EQ(EVP_DecryptInit_ex(ctx, nullptr, nullptr, clave.datos.data(), archivo.data()), 1);
  // Ciphertext starts after the nonce at offset 12 and runs for size - 28 bytes, stopping short of
  // the tag.
  ASSERT_EQ(EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(claro.data()), &n, archivo.data() + 12,
                              static_cast<int>(archivo.size() - 28)),
            1);
  ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()), 1);
  // The tag is checked here, so it must be set before this call. Until it returns 1 the text in
  // claro is unauthenticated. GCM adds no bytes at this point.
  EXPECT_EQ(EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(claro.data()) + n, &fin), 1);
  EVP_CIPHER_CTX_free(ctx);
  EXPECT_EQ(claro, texto);

  // A second write uses the same stored key; one key item only.
  ASSERT_EQ(llamar(tabla, "vquira_cache_guardar", {{"userId", "b"}, {"value", "x"}}), Respuesta::exito());
  EXPECT_EQ(contar("vquira_cache_key"), 1);
  // Reading the first user's file after the second write shows that the key was reused: a fresh
  // key would have made this file undecryptable.
  EXPECT_EQ(llamar(tabla, "vquira_cache_leer", {{"userId", "a"}}), Respuesta::exito(texto));
}

// Two items with the same attributes (left by an earlier fault): every lookup gives the same one, the
// oldest, so a cache key chosen once stays chosen; a delete removes both.
TEST_F(LlaveroReal, OfTwoItemsALookupAlwaysGivesTheOldest) {
  constexpr const char* kCuenta = "vquira_prueba_doble";
  ASSERT_NE(ll_->borrar(kServicio, kCuenta), Estado::Fallo);
  // Filled with different bytes, so the data alone tells which item a lookup picked.
  const std::vector<std::uint8_t> viejo(32, 1), nuevo(32, 2);
  ASSERT_EQ(ll_->agregar(kServicio, kCuenta, viejo), Estado::Ok);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // creation times are in whole seconds
  ASSERT_EQ(ll_->agregar(kServicio, kCuenta, nuevo), Estado::Ok);
  ASSERT_EQ(contar(kCuenta), 2);
  for (int i = 0; i < 5; ++i) {
    // A new store object each round, so the answer cannot come from state kept by an earlier one.
    auto otro = plataforma::llavero_secret_service(std::chrono::seconds(3));
    EXPECT_EQ(otro->buscar(kServicio, kCuenta).datos, viejo);
  }
  EXPECT_EQ(ll_->borrar(kServicio, kCuenta), Estado::Ok);
  EXPECT_EQ(contar(kCuenta), 0);
}

// Runs only inside a keyring of its own (see tests/CMakeLists.txt): it locks the default collection.
TEST(LlaveroBloqueado, DISABLED_ALockedCollectionIsAFailureNotAbsence) {
  auto ll = plataforma::llavero_secret_service(std::chrono::seconds(3));
  // Stored while the collection is still unlocked: the item surely exists, so the later failures
  // come from the lock and not from absence.
  ASSERT_EQ(ll->agregar(kServicio, "vquira_sesion_velmo", std::vector<std::uint8_t>{'s'}), Estado::Ok);
  GError* e = nullptr;
  SecretService* servicio = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &e);
  ASSERT_NE(servicio, nullptr);
  SecretCollection* c = secret_collection_for_alias_sync(servicio, SECRET_COLLECTION_DEFAULT,
                                                         SECRET_COLLECTION_NONE, nullptr, &e);
  ASSERT_NE(c, nullptr);
  // The list only borrows the collection; g_list_free releases the list nodes, and c keeps its
  // reference until the end of the test.
  GList* lista = g_list_append(nullptr, c);
  secret_service_lock_sync(servicio, lista, nullptr, nullptr, &e);
  g_list_free(lista);
  ASSERT_EQ(e, nullptr);
  // Confirms the lock took hold; otherwise the checks below would run against an open keyring.
  ASSERT_TRUE(secret_collection_get_locked(c));

  // Fallo and NoEncontrado must stay apart: the session read turns absence into an empty success,
  // so a locked keyring reported as absent would look like having no session.
  EXPECT_EQ(ll->buscar(kServicio, "vquira_sesion_velmo").estado, Estado::Fallo);
  EXPECT_EQ(ll->borrar(kServicio, "vquira_sesion_velmo"), Estado::Fallo);
  EXPECT_EQ(ll->agregar(kServicio, "otra", std::vector<std::uint8_t>{1}), Estado::Fallo);
  const auto tabla = llavero::comandos_sesion(*ll, [] { return false; });
  EXPECT_EQ(llamar(tabla, "vquira_sesion_leer"), fallo("llavero_no_disponible"));
  EXPECT_EQ(llamar(tabla, "vquira_sesion_borrar"), fallo("llavero_no_disponible"));
  g_object_unref(c);
  g_object_unref(servicio);
}
