// The screen the self-test page has reached: one byte shared by the dispatcher and the self-test task.
#pragma once

#include <atomic>
#include <cstdint>

#include "lib/comandos.hpp"

namespace vquira::prueba {

enum class Pantalla : std::uint8_t { Ninguna = 0, Entrar = 1, Actualizar = 2 };

struct Ui {
  std::atomic<std::uint8_t> valor{0};
  Pantalla leer() const { return static_cast<Pantalla>(valor.load()); }
};

// `vquira_prueba_ui`: "entrar" stores 1, "actualizar" stores 2, anything else changes nothing.
Comando comando_ui(Ui& ui);

}  // namespace vquira::prueba
