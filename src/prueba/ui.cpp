/*
 * Provides the command through which the page names the screen it reached, stored in an atomic
 * that the self-test polls. The command keeps a reference to `ui`, which must outlive it.
 */
#include "prueba/ui.hpp"

namespace vquira::prueba {

Comando comando_ui(Ui& ui) {
  return Comando{
      .nombre = "vquira_prueba_ui",
      .argumentos = {{"pantalla", TipoArgumento::Texto}},
      .manejador =
          [&ui](const Llamada& l) {
            const auto& pantalla = l.args["pantalla"].get_ref<const std::string&>();
            if (pantalla == "entrar") {
              ui.valor.exchange(static_cast<std::uint8_t>(Pantalla::Entrar));
            } else if (pantalla == "actualizar") {
              ui.valor.exchange(static_cast<std::uint8_t>(Pantalla::Actualizar));
            }
            // An unknown name is also answered with success.
            return Respuesta::exito();
          },
  };
}

}  // namespace vquira::prueba
