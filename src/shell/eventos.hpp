// Host events (the speech model's download progress, for one) pushed to the page by name.
#pragma once

#include <string>

#include "lib/comandos.hpp"

namespace vquira::shell {

class Eventos {
 public:
  virtual ~Eventos() = default;
  // Safe from any thread.
  virtual void emitir(std::string evento, Json payload) = 0;
};

}  // namespace vquira::shell
