// The speech model on disk: where it lives, whether it is the expected file, and its download.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "platform/rutas.hpp"

namespace vquira::voz {

inline constexpr const char* kArchivoModelo = "ggml-base-q5_1.bin";
inline constexpr std::size_t kTrozo = 65'536;  // read, hash and download chunk

// Which file is the model: its address, exact size and SHA-256 (64 lowercase hexadecimal digits).
struct AjustesModelo {
  std::string url;
  std::uint64_t bytes = 0;
  std::string sha256;
  // A server that does not answer, or stops sending, fails the download instead of holding it.
  std::chrono::seconds plazo_conexion{15};
  std::chrono::seconds plazo_estancada{30};  // no byte received for this long
  std::string autoridades;                   // certificate authorities file; empty: the system's
};

// The model's path in the application data folder, or "carpeta_modelo".
std::variant<std::filesystem::path, std::string> ruta_modelo(const plataforma::Rutas& rutas);

// True only when the file exists, has exactly the expected size and the expected digest.
bool verificar(const std::filesystem::path& ruta, const AjustesModelo& ajustes);
// The same for an open file, read from its start; the offset is left at the end.
bool verificar_descriptor(int fd, const AjustesModelo& ajustes);

// Bytes received so far and the expected total, after each chunk written.
using Avance = std::function<void(std::uint64_t recibidos, std::uint64_t total)>;

// Fetches the model into place unless a verified one is there already. Nothing on success, else one of
// "carpeta_modelo", "descarga_modelo" or "huella_modelo". The temporary file is removed on any failure.
// Redirects may not leave https for plain http. A stop request ends it with "descarga_modelo".
std::optional<std::string> bajar(const std::filesystem::path& ruta, const AjustesModelo& ajustes,
                                 const Avance& avance, std::stop_token parar = {});

}  // namespace vquira::voz
