// Where things live on this machine: the running executable and the user's folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vquira::plataforma {

class Rutas {
 public:
  virtual ~Rutas() = default;
  virtual std::optional<std::filesystem::path> ejecutable() const = 0;
  // The application data folder for the given identifier (not created here).
  virtual std::optional<std::filesystem::path> datos_app(std::string_view identificador) const = 0;
  virtual std::optional<std::filesystem::path> descargas() const = 0;
  virtual std::filesystem::path temporal() const = 0;
};

// The real folders of this system.
const Rutas& rutas_del_sistema();

// Fixed folders, for tests.
class RutasFijas final : public Rutas {
 public:
  std::optional<std::filesystem::path> exe, datos, bajadas;
  std::filesystem::path tmp = "/tmp";

  std::optional<std::filesystem::path> ejecutable() const override { return exe; }
  std::optional<std::filesystem::path> datos_app(std::string_view id) const override {
    if (!datos) return std::nullopt;
    return *datos / id;
  }
  std::optional<std::filesystem::path> descargas() const override { return bajadas; }
  std::filesystem::path temporal() const override { return tmp; }
};

}  // namespace vquira::plataforma
