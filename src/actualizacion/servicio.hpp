// The update service: looks at the feed, downloads and verifies the archive for this target, and
// installs it in place of the install folder. No timers and no dialogs: the page drives it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "actualizacion/desempaque.hpp"
#include "actualizacion/feed.hpp"
#include "actualizacion/red.hpp"

namespace vquira::actualizacion {

struct AjustesServicio {
  std::string endpoint;  // may hold the feed address placeholders
  std::string clave;     // minisign public key (Base64 of the key file, or the file)
  std::string version;   // the running version
  std::optional<std::filesystem::path> instalacion;  // the folder holding the running program
  std::string ejecutable = "velmo-quira";
  std::uint64_t archivo_maximo = 512ull << 20;
  LimitesDesempaque limites;
  std::chrono::seconds plazo_estancada{30};
};

// The file every installed copy carries in its folder: without it the folder is a build tree, which
// an update must not replace.
inline constexpr std::string_view kEntradaEscritorio = "velmo-quira.desktop";

// {"event": "Started"|"Progress"|"Finished", "data": {...}} in that order.
using AlAvanzar = std::function<void(const nlohmann::json& evento)>;

class ServicioActualizacion {
 public:
  explicit ServicioActualizacion(AjustesServicio ajustes);

  Decision buscar(std::chrono::milliseconds plazo, const Cabeceras& cabeceras,
                  std::stop_token parar = {}) const;

  // The verified archive, or the error text.
  std::variant<std::vector<std::uint8_t>, Fallo> bajar(const Oferta& oferta, const AlAvanzar& avance,
                                                       const Cabeceras& cabeceras,
                                                       std::stop_token parar = {}) const;

  std::optional<std::string> instalar(std::span<const std::uint8_t> archivo) const;

  const AjustesServicio& ajustes() const { return ajustes_; }

 private:
  AjustesServicio ajustes_;
  Version actual_;
};

}  // namespace vquira::actualizacion
