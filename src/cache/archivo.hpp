// Whole-file reads with a size bound, and replacement through a flushed temporary sibling.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace vquira::cache {

struct Lectura {
  enum class Tipo { Ok, NoExiste, FueraDeRango, Fallo } tipo = Tipo::Fallo;
  std::vector<std::uint8_t> datos;
};

// Reads the file when its size is within [minimo, maximo]; the size is looked at before reading.
Lectura leer_archivo(const std::filesystem::path& ruta, std::size_t minimo, std::size_t maximo);

// Writes `temporal` (created or truncated), flushes it to the device, renames it onto `ruta` and
// flushes the folder. On failure `ruta` is as it was.
bool reemplazar_archivo(const std::filesystem::path& ruta, const std::filesystem::path& temporal,
                        std::span<const std::uint8_t> datos);

// Writes everything to a descriptor, resuming after interruptions.
bool escribir_todo(int fd, std::span<const std::uint8_t> datos);

}  // namespace vquira::cache
