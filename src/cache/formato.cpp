/*
 * Defines the cache file's name and contents. A file is the nonce, then the AES-256-GCM
 * ciphertext, as long as the text, then the tag; cifrar and descifrar must agree on that layout.
 * Names are derived by hashing the id, and the key lives in an object that wipes itself.
 */
#include "cache/formato.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "lib/modo.hpp"

namespace vquira::cache {

namespace {
struct LiberarCtx {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, LiberarCtx>;

// Cache texts are mostly ASCII: skip that prefix eight bytes at a time, then check the rest fully.
bool utf8_valido(std::string_view s) {
  std::size_t i = 0;
  // Stops at the first word with a high bit set, leaving i at that word's start. With 20 ASCII
  // bytes and a two-byte character, i reaches 16 here and the byte loop takes it to 20. Skipping
  // only ASCII cannot split a character.
  for (std::uint64_t w; i + 8 <= s.size(); i += 8) {
    // memcpy reads the word without needing aligned data.
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ULL) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return modo::es_utf8_valido(s.substr(i));
}

bool permitido(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}
}  // namespace

bool id_valido(std::string_view id) {
  return !id.empty() && id.size() <= kIdMaximo && std::all_of(id.begin(), id.end(), permitido);
}

// Any valid id gives 64 hex digits plus ".cache", so the name has a fixed length, and ids that
// differ only in case stay apart even where file names ignore it.
std::optional<std::string> nombre_archivo(std::string_view id) {
  if (!id_valido(id)) return std::nullopt;
  std::array<unsigned char, SHA256_DIGEST_LENGTH> h{};
  SHA256(reinterpret_cast<const unsigned char*>(id.data()), id.size(), h.data());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string nombre;
  for (unsigned char b : h) {
    // High half first: 0xA7 becomes "a7".
    nombre += kHex[b >> 4];
    nombre += kHex[b & 0xF];
  }
  return nombre + ".cache";
}

Clave::Clave(std::span<const std::uint8_t, kClave> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}
Clave::~Clave() {
  // Unlike a plain fill, this is not optimized away just before the object dies.
  OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

std::optional<std::vector<std::uint8_t>> cifrar(const Clave& clave, std::string_view texto) {
  std::vector<std::uint8_t> archivo(kNonce + texto.size() + kEtiqueta);
  // Each call draws a new nonce, since GCM loses its protection if one repeats under the same key.
  // No nonce length is set on the context, so kNonce must equal GCM's default of 12 bytes.
  if (RAND_bytes(archivo.data(), kNonce) != 1) return std::nullopt;
  Ctx ctx(EVP_CIPHER_CTX_new());
  int n = 0, fin = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, clave.datos(), archivo.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), archivo.data() + kNonce, &n,
                        reinterpret_cast<const unsigned char*>(texto.data()),
                        static_cast<int>(texto.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), archivo.data() + kNonce + n, &fin) != 1 ||
      static_cast<std::size_t>(n + fin) != texto.size() ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kEtiqueta,
                          archivo.data() + kNonce + texto.size()) != 1) {
    return std::nullopt;
  }
  return archivo;
}

std::optional<std::string> descifrar(const Clave& clave, std::span<const std::uint8_t> archivo) {
  // The lower bound keeps the subtraction below from wrapping around; a file of exactly that size
  // decrypts to an empty text.
  if (archivo.size() < kNonce + kEtiqueta || archivo.size() > kArchivoMaximo) return std::nullopt;
  const std::size_t largo = archivo.size() - kNonce - kEtiqueta;
  std::string texto(largo, '\0');
  std::array<std::uint8_t, kEtiqueta> etiqueta{};
  std::copy(archivo.end() - kEtiqueta, archivo.end(), etiqueta.begin());
  Ctx ctx(EVP_CIPHER_CTX_new());
  int n = 0, fin = 0;
  // The tag is checked by the final step, in constant time.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, clave.datos(), archivo.data()) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(texto.data()), &n,
                        archivo.data() + kNonce, static_cast<int>(largo)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kEtiqueta, etiqueta.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(texto.data()) + n, &fin) != 1) {
    // The update step has already written text that the tag had not yet confirmed, so a failure
    // returns none of it.
    return std::nullopt;
  }
  // cifrar does not check the encoding, so a text saved with invalid UTF-8 is refused here, on
  // reading.
  if (!utf8_valido(texto)) return std::nullopt;
  return texto;
}

}  // namespace vquira::cache
