// Hands a web address to the user's default browser through the desktop's open tool.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vquira::plataforma {

class Abridor {
 public:
  virtual ~Abridor() = default;
  // Starts the tool with the address as its single argument without waiting for it; false when it
  // could not be started. The tool's exit status is not looked at.
  virtual bool abrir(const std::string& direccion) = 0;
};

// Spawns `herramienta` directly (no shell, no search path).
std::unique_ptr<Abridor> abridor_de_programa(std::filesystem::path herramienta);

// The desktop's own open tool.
Abridor& abridor_del_sistema();

// Records what it was asked to open, for tests.
class AbridorFalso final : public Abridor {
 public:
  bool arranca = true;
  std::vector<std::string> abiertos;
  bool abrir(const std::string& d) override {
    if (!arranca) return false;
    abiertos.push_back(d);
    return true;
  }
};

}  // namespace vquira::plataforma
