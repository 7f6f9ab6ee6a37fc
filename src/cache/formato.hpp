// The cache file format: the name a scope id maps to, and AES-256-GCM with empty associated data laid
// out as nonce (12) ‖ ciphertext ‖ tag (16), with no header of any kind.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vquira::cache {

inline constexpr std::size_t kIdMaximo = 80;
inline constexpr std::size_t kNonce = 12;
inline constexpr std::size_t kEtiqueta = 16;
inline constexpr std::size_t kClave = 32;
inline constexpr std::size_t kTextoMaximo = 15u << 20;    // largest text written
inline constexpr std::size_t kArchivoMaximo = 20u << 20;  // largest file read

// 1 to 80 bytes of ASCII letters, digits and "-".
bool id_valido(std::string_view id);

// SHA-256 of the id as 64 lowercase hex digits, then ".cache"; nothing for an invalid id.
std::optional<std::string> nombre_archivo(std::string_view id);

// The key's bytes, wiped when it goes out of scope.
class Clave {
 public:
  explicit Clave(std::span<const std::uint8_t, kClave> bytes);
  ~Clave();
  Clave(const Clave&) = delete;
  Clave& operator=(const Clave&) = delete;
  const std::uint8_t* datos() const { return bytes_.data(); }

 private:
  std::array<std::uint8_t, kClave> bytes_;
};

// The whole file for a text, under a fresh random nonce; nothing when the cipher fails.
std::optional<std::vector<std::uint8_t>> cifrar(const Clave& clave, std::string_view texto);

// The text of a file; nothing when it is too short, the tag does not verify or the text is not UTF-8.
std::optional<std::string> descifrar(const Clave& clave, std::span<const std::uint8_t> archivo);

}  // namespace vquira::cache
