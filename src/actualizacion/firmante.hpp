// Making minisign key pairs and signatures with libsodium: for the local backend's signing tool, the
// tests and the benchmarks. The program itself only verifies.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vquira::actualizacion {

// libsodium's secret key also contains the public key, so a stored pair needs only `id` and
// `secreta` to be rebuilt.
struct ParDeClaves {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> publica{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secreta{};
};

// The length macro counts a terminating zero, which is cut afterwards: 42 bytes need a buffer of
// 57 and give 56 characters. Empty input gives empty text.
inline std::string a_base64(std::span<const std::uint8_t> b) {
  std::string r(sodium_base64_ENCODED_LEN(b.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(r.data(), r.size(), b.data(), b.size(), sodium_base64_VARIANT_ORIGINAL);
  r.resize(r.size() - 1);  // the terminating zero
  return r;
}
inline std::string a_base64(std::string_view s) {
  return a_base64(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// The id is random, not derived from the key; it is a label that lets a verifier notice a
// signature made with another pair.
inline ParDeClaves nuevo_par() {
  if (sodium_init() < 0) std::abort();
  ParDeClaves p;
  crypto_sign_keypair(p.publica.data(), p.secreta.data());
  randombytes_buf(p.id.data(), p.id.size());
  return p;
}

// Goes from the last byte to the first, as for a little-endian number: the bytes 01 02 03 04 05 06
// 07 08 print as "0807060504030201".
inline std::string hex_id(const ParDeClaves& p) {
  static const char* d = "0123456789ABCDEF";
  std::string r;
  for (int i = 7; i >= 0; --i) r += {d[p.id[i] >> 4], d[p.id[i] & 15]};
  return r;
}

// The public key file: comment line, then "Ed" + key id + key in Base64.
inline std::string archivo_clave_publica(const ParDeClaves& p) {
  // 2 + 8 + 32 bytes make 42, the exact length leer_clave demands.
  std::vector<std::uint8_t> b{'E', 'd'};
  b.insert(b.end(), p.id.begin(), p.id.end());
  b.insert(b.end(), p.publica.begin(), p.publica.end());
  return "untrusted comment: minisign public key " + hex_id(p) + "\n" + a_base64(b) + "\n";
}

// The signature file over `datos`: prehashed ("ED") unless `legado`.
inline std::string archivo_firma(const ParDeClaves& p, std::span<const std::uint8_t> datos,
                                 const std::string& comentario, bool legado = false) {
  std::array<std::uint8_t, crypto_sign_BYTES> firma{};
  if (legado) {
    crypto_sign_detached(firma.data(), nullptr, datos.data(), datos.size(), p.secreta.data());
  } else {
    // The digest must be unkeyed and 64 bytes long, exactly as verificar computes it, or the
    // signature will not match.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> h{};
    crypto_generichash(h.data(), h.size(), datos.data(), datos.size(), nullptr, 0);
    crypto_sign_detached(firma.data(), nullptr, h.data(), h.size(), p.secreta.data());
  }
  // The second letter tells the verifier whether the digest or the data itself was signed, so it
  // must follow the branch above.
  std::vector<std::uint8_t> linea{'E', static_cast<std::uint8_t>(legado ? 'd' : 'D')};
  linea.insert(linea.end(), p.id.begin(), p.id.end());
  linea.insert(linea.end(), firma.begin(), firma.end());
  // Signs the raw signature bytes followed by the comment without its "trusted comment: " prefix.
  // The comment must be a single line: a line break inside it would make a fifth line, which
  // leer_firma rejects.
  std::vector<std::uint8_t> global(firma.begin(), firma.end());
  global.insert(global.end(), comentario.begin(), comentario.end());
  std::array<std::uint8_t, crypto_sign_BYTES> firma_global{};
  crypto_sign_detached(firma_global.data(), nullptr, global.data(), global.size(), p.secreta.data());
  return "untrusted comment: signature from the local signing key\n" + a_base64(linea) +
         "\ntrusted comment: " + comentario + "\n" + a_base64(firma_global) + "\n";
}

}  // namespace vquira::actualizacion
