/*
 * Computes the content-policy source of the bridge script: its SHA-256 digest in Base64.
 */
#include <openssl/evp.h>

#include <array>

#include "shell/puente_script.hpp"

namespace vquira {

std::string hash_csp_puente() {
  const auto s = script_puente();
  std::array<unsigned char, 32> digest{};
  unsigned int largo = 0;
  EVP_Digest(s.data(), s.size(), digest.data(), &largo, EVP_sha256(), nullptr);
  // A 32-byte digest becomes 44 characters plus a NUL, so 64 bytes suffice.
  std::array<unsigned char, 64> b64{};
  const int n = EVP_EncodeBlock(b64.data(), digest.data(), static_cast<int>(largo));
  return "sha256-" + std::string(reinterpret_cast<const char*>(b64.data()), static_cast<std::size_t>(n));
}

}  // namespace vquira
