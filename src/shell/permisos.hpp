// The web view's permission requests: the interface may take the microphone, nothing else may take any
// capture device, and every other kind of request keeps the engine's own answer.
#pragma once

#include <functional>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace vquira::shell {

enum class ClasePermiso { captura, avisos, otra };

struct PedidoPermiso {
  ClasePermiso clase = ClasePermiso::otra;
  // The origin ("scheme://host[:port]") of the document the request is decided for; empty when opaque.
  std::string_view origen;
  bool audio = false;
  bool video = false;
  bool pantalla = false;
};

enum class Decision { conceder, negar, la_del_motor };

// Capture is granted for the microphone alone and only to `origen_propio`; notifications to that origin
// exactly when the person has allowed them (`avisos_concedidos`).
Decision decidir_permiso(const PedidoPermiso& pedido, std::string_view origen_propio,
                         bool avisos_concedidos = false);

// Test builds may switch the web view to its simulated capture devices with VQUIRA_PRUEBA_CAPTURA=1;
// `valor` is that variable. Never in a release build.
bool captura_simulada(bool build_de_prueba, const char* valor);

// From now on every permission request of `vista` is decided by `decidir_permiso` for `origen_propio`
// (a text that outlives the view), asking `avisos_concedidos` for notification requests.
void conectar_permisos(WebKitWebView* vista, const char* origen_propio,
                       std::function<bool()> avisos_concedidos);

}  // namespace vquira::shell
