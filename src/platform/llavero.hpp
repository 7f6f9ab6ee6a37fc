// The user's secret store: generic items named by a service and an account, holding raw bytes.
// "Not found" is kept apart from every other failure (a locked or unreachable store is a failure).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vquira::plataforma {

enum class Estado { Ok, NoEncontrado, Fallo };

struct Secreto {
  Estado estado = Estado::Fallo;
  std::vector<std::uint8_t> datos;  // only with Estado::Ok
};

class Llavero {
 public:
  virtual ~Llavero() = default;
  // Looks the item up in the default collection only.
  virtual Secreto buscar(std::string_view servicio, std::string_view cuenta) = 0;
  // Adds a new item to the default collection (the caller removes an old one first). Ok or Fallo.
  virtual Estado agregar(std::string_view servicio, std::string_view cuenta,
                         std::span<const std::uint8_t> datos) = 0;
  // Ok when an item was removed, NoEncontrado when there was none, Fallo otherwise.
  virtual Estado borrar(std::string_view servicio, std::string_view cuenta) = 0;
};

// The Secret Service of the session bus. Calls run one at a time on a thread of the store's own and are
// cancelled when the deadline passes, so a frozen or missing provider answers Fallo instead of blocking
// the caller; an add that lands after its caller was told Fallo is removed again. Of two items with the
// same attributes, a lookup always gives the oldest.
std::unique_ptr<Llavero> llavero_secret_service(std::chrono::milliseconds plazo);

// The one the program uses: the Secret Service with a 3-second deadline.
Llavero& llavero_del_sistema();

// In memory, for tests: `disponible = false` makes every call fail like an unreachable store.
class LlaveroEnMemoria final : public Llavero {
 public:
  bool disponible = true;
  bool agregar_falla = false;
  std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>> items;
  int llamadas = 0;

  Secreto buscar(std::string_view s, std::string_view c) override {
    ++llamadas;
    if (!disponible) return {};
    auto it = items.find({std::string(s), std::string(c)});
    if (it == items.end()) return {Estado::NoEncontrado, {}};
    return {Estado::Ok, it->second};
  }
  Estado agregar(std::string_view s, std::string_view c, std::span<const std::uint8_t> d) override {
    ++llamadas;
    if (!disponible || agregar_falla) return Estado::Fallo;
    items[{std::string(s), std::string(c)}].assign(d.begin(), d.end());
    return Estado::Ok;
  }
  Estado borrar(std::string_view s, std::string_view c) override {
    ++llamadas;
    if (!disponible) return Estado::Fallo;
    return items.erase({std::string(s), std::string(c)}) ? Estado::Ok : Estado::NoEncontrado;
  }
};

}  // namespace vquira::plataforma
