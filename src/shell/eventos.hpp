// Host events (the speech model's download progress, for one) pushed to the page by name.
#pragma once

#include <cstdint>
#include <string>

#include "lib/comandos.hpp"

namespace vquira::shell {

class Eventos {
 public:
  virtual ~Eventos() = default;
  // Safe from any thread.
  virtual void emitir(std::string evento, Json payload) = 0;
};

// Page channels: ordered messages to one page callback (the update download's progress).
class Canales {
 public:
  virtual ~Canales() = default;
  // Safe from any thread; messages to one channel arrive in the order sent.
  virtual void enviar(std::uint32_t canal, Json mensaje) = 0;
};

}  // namespace vquira::shell
