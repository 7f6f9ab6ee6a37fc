// What the translocation repair and the replaceability check need from the system: the running
// program's path, the repair marker, mount sources, the quarantine mark and the open tool.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace vquira::plataforma {

enum class Cuarentena { quitada, no_estaba, error };

class Desanclaje {
 public:
  using Reloj = std::chrono::system_clock;
  virtual ~Desanclaje() = default;
  virtual std::optional<std::filesystem::path> ejecutable() const = 0;
  // The folder that an update replaces as a whole, holding the executable (a macOS ".app" bundle, the
  // install folder on Linux); nothing when there is none.
  virtual std::optional<std::filesystem::path> paquete(const std::filesystem::path& ejecutable) const = 0;
  virtual std::filesystem::path temporal() const = 0;
  virtual Reloj::time_point ahora() const = 0;
  // A file's modification time; nothing when it is missing or unreadable.
  virtual std::optional<Reloj::time_point> modificado(const std::filesystem::path& p) const = 0;
  virtual bool escribir(const std::filesystem::path& p, const std::string& contenido) = 0;
  // The mounted-from name of the file system holding `p`, as raw bytes; nothing when unknown.
  virtual std::optional<std::string> origen_montaje(const std::filesystem::path& p) const = 0;
  // Removes the quarantine attribute from `p` itself, not following a link there.
  virtual Cuarentena quitar_cuarentena(const std::filesystem::path& p) = 0;
  // Runs the open tool for a new instance of `paquete` and waits: its exit status, or nothing when
  // it could not be started.
  virtual std::optional<int> abrir_nueva_instancia(const std::filesystem::path& paquete) = 0;
  // Mode bits of `p`, following links; nothing when unreadable.
  virtual std::optional<mode_t> modo(const std::filesystem::path& p) const = 0;
};

// This system's: Linux never translocates a program, and the install folder is the package.
Desanclaje& desanclaje_del_sistema();

}  // namespace vquira::plataforma
