// Minisign signatures, checked with libsodium: the public key and signature files (or their Base64
// forms), the prehashed ("ED", BLAKE2b-512 of the data) and legacy ("Ed", the data itself) Ed25519
// signatures, and the global signature that binds the trusted comment to the signature.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace vquira::actualizacion {

struct ClavePublica {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> clave{};
};

struct Firma {
  bool prehash = false;  // "ED": the signature covers the BLAKE2b-512 digest of the data
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 64> firma{};
  std::string comentario_confiable;
  std::array<std::uint8_t, 64> firma_global{};
};

struct ErrorFirma {
  std::string texto;
};

// The key as its two-line file, the Base64 of that file (the build setting's form) or the key line alone.
std::variant<ClavePublica, ErrorFirma> leer_clave(std::string_view texto);
// The signature as its four-line file or the Base64 of that file (the feed's form).
std::variant<Firma, ErrorFirma> leer_firma(std::string_view texto);

// Nothing when the data carries a valid signature by this key with a valid trusted comment.
std::optional<std::string> verificar(const Firma& firma, const ClavePublica& clave,
                                     std::span<const std::uint8_t> datos);

// Checks the key and signature texts and the data in one step.
std::optional<std::string> verificar(std::string_view firma, std::string_view clave,
                                     std::span<const std::uint8_t> datos);

}  // namespace vquira::actualizacion
