/*
 * Reads minisign public keys and signatures and checks data against them with libsodium. Both
 * readers take the text, unwrap it from Base64 if needed, split it into lines and copy fixed byte
 * ranges into a struct, or return an error text. The text form of verificar reads the key, then
 * the signature, and hands both to the struct form, which checks the key id, the data's signature
 * and the global signature in that order. An empty result means that all three checks passed.
 */
#include "actualizacion/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vquira::actualizacion {

namespace {

constexpr std::size_t kTextoMaximo = 4096;  // the files are a few hundred bytes

// Runs once, on first use, and the result is kept, so a failed start is not retried. sodium_init
// returns 1 when it had already run, hence the test for zero or more.
bool iniciar_sodium() {
  static const bool listo = sodium_init() >= 0;
  return listo;
}

// With no end pointer given, libsodium fails unless the whole text decodes, so trailing junk is an
// error. Blanks and line breaks are skipped anywhere. Empty text decodes to zero bytes rather than
// failing, so callers must check the length.
std::optional<std::vector<std::uint8_t>> base64(std::string_view texto) {
  std::vector<std::uint8_t> r(texto.size() + 1);  // never empty: libsodium takes no null buffer
  std::size_t n = 0;
  if (sodium_base642bin(r.data(), r.size(), texto.data(), texto.size(), " \t\r\n", &n, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  r.resize(n);
  return r;
}

std::string_view sin_blancos(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t' || s.back() == '\n'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  return s;
}

// The results are views into `s`, whose text must outlive them. Empty lines at the end are dropped
// but inner ones stay and count: "a\r\n\nb\n\n" gives "a", "" and "b".
std::vector<std::string_view> lineas(std::string_view s) {
  std::vector<std::string_view> r;
  while (!s.empty()) {
    const auto p = s.find('\n');
    auto l = s.substr(0, p);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    r.push_back(l);
    if (p == std::string_view::npos) break;
    s.remove_prefix(p + 1);
  }
  while (!r.empty() && r.back().empty()) r.pop_back();
  return r;
}

// A file's text, given either as itself (it has a comment line) or as its Base64.
std::optional<std::string> texto_del_archivo(std::string_view texto) {
  texto = sin_blancos(texto);
  if (texto.starts_with("untrusted comment:")) return std::string(texto);
  // A bare key line may decode too, but its bytes do not start with the comment, so it also ends
  // as nothing; leer_clave then treats the text as the key line itself.
  auto b = base64(texto);
  if (!b) return std::nullopt;
  std::string r(b->begin(), b->end());
  if (!std::string_view(r).starts_with("untrusted comment:")) return std::nullopt;
  return r;
}

}  // namespace

std::variant<ClavePublica, ErrorFirma> leer_clave(std::string_view texto) {
  if (!iniciar_sodium()) return ErrorFirma{"libsodium could not start"};
  if (texto.size() > kTextoMaximo) return ErrorFirma{"the public key is too long"};
  std::string_view linea_clave = sin_blancos(texto);
  // Declared outside the block because `linea_clave` may view into it and is decoded after the
  // block ends.
  std::string archivo;
  if (auto a = texto_del_archivo(texto)) {
    archivo = std::move(*a);
    const auto l = lineas(archivo);
    if (l.size() != 2) return ErrorFirma{"the public key file must have two lines"};
    linea_clave = l[1];
  }
  const auto b = base64(linea_clave);
  // Two algorithm letters, eight bytes of id and 32 of key: 42 in all. The fixed offsets below
  // rely on this exact length.
  if (!b || b->size() != 2 + 8 + 32) return ErrorFirma{"the public key is not a minisign key"};
  if ((*b)[0] != 'E' || (*b)[1] != 'd') return ErrorFirma{"the public key's algorithm is not Ed25519"};
  ClavePublica c;
  std::copy_n(b->begin() + 2, 8, c.id.begin());
  std::copy_n(b->begin() + 10, 32, c.clave.begin());
  return c;
}

// Unlike a key, a lone signature line is not accepted, since the trusted comment and the global
// signature are needed as well.
std::variant<Firma, ErrorFirma> leer_firma(std::string_view texto) {
  if (!iniciar_sodium()) return ErrorFirma{"libsodium could not start"};
  if (texto.size() > kTextoMaximo) return ErrorFirma{"the signature is too long"};
  const auto archivo = texto_del_archivo(texto);
  if (!archivo) return ErrorFirma{"the signature is not a minisign signature"};
  const auto l = lineas(*archivo);
  constexpr std::string_view kConfiable = "trusted comment: ";
  if (l.size() != 4 || !l[2].starts_with(kConfiable)) {
    return ErrorFirma{"the signature file must have four lines with a trusted comment"};
  }
  const auto s = base64(l[1]);
  // 2 + 8 + 64 = 74 bytes: algorithm letters, key id and signature. The check makes the indexing
  // and copies below stay in range.
  if (!s || s->size() != 2 + 8 + 64) return ErrorFirma{"the signature line is malformed"};
  Firma f;
  // "ED" selects the digest and "Ed" the data itself; letters other than these are refused rather
  // than guessed at.
  if ((*s)[0] == 'E' && (*s)[1] == 'D') {
    f.prehash = true;
  } else if (!((*s)[0] == 'E' && (*s)[1] == 'd')) {
    return ErrorFirma{"the signature's algorithm is not supported"};
  }
  std::copy_n(s->begin() + 2, 8, f.id.begin());
  std::copy_n(s->begin() + 10, 64, f.firma.begin());
  // Kept byte for byte after the prefix, because the global signature covers exactly this text.
  f.comentario_confiable = std::string(l[2].substr(kConfiable.size()));
  const auto g = base64(l[3]);
  if (!g || g->size() != 64) return ErrorFirma{"the global signature is malformed"};
  std::copy_n(g->begin(), 64, f.firma_global.begin());
  return f;
}

std::optional<std::string> verificar(const Firma& f, const ClavePublica& c,
                                     std::span<const std::uint8_t> datos) {
  if (!iniciar_sodium()) return "libsodium could not start";
  // Gives a clearer message than a failed verification would. A matching id proves nothing by
  // itself; the signature checks decide.
  if (f.id != c.id) return "the signature was made with another key";
  int r;
  if (f.prehash) {
    // The signature was made over this 64-byte digest, so the digest, not the data, goes to the
    // verification.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> resumen{};
    crypto_generichash(resumen.data(), resumen.size(), datos.data(), datos.size(), nullptr, 0);
    r = crypto_sign_verify_detached(f.firma.data(), resumen.data(), resumen.size(), c.clave.data());
  } else {
    r = crypto_sign_verify_detached(f.firma.data(), datos.data(), datos.size(), c.clave.data());
  }
  if (r != 0) return "the signature does not match the data";
  // The global signature covers the signature and the trusted comment, so neither can be swapped.
  std::vector<std::uint8_t> global(f.firma.begin(), f.firma.end());
  // The order, signature bytes and then comment, must be the one used when signing.
  global.insert(global.end(), f.comentario_confiable.begin(), f.comentario_confiable.end());
  if (crypto_sign_verify_detached(f.firma_global.data(), global.data(), global.size(), c.clave.data()) != 0) {
    return "the trusted comment's signature does not match";
  }
  return std::nullopt;
}

std::optional<std::string> verificar(std::string_view firma, std::string_view clave,
                                     std::span<const std::uint8_t> datos) {
  // The key is read first, so when both texts are bad the error reported is the key's.
  const auto c = leer_clave(clave);
  if (const auto* e = std::get_if<ErrorFirma>(&c)) return e->texto;
  const auto f = leer_firma(firma);
  if (const auto* e = std::get_if<ErrorFirma>(&f)) return e->texto;
  return verificar(std::get<Firma>(f), std::get<ClavePublica>(c), datos);
}

}  // namespace vquira::actualizacion
