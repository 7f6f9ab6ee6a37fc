#include "shell/permisos.hpp"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/gobj.hpp"

namespace vquira::shell {

Decision decidir_permiso(const PedidoPermiso& p, std::string_view origen_propio, bool avisos_concedidos) {
  const bool propio = !p.origen.empty() && p.origen == origen_propio;
  if (p.clase == ClasePermiso::avisos)
    return avisos_concedidos && propio ? Decision::conceder : Decision::negar;
  if (p.clase != ClasePermiso::captura) return Decision::la_del_motor;
  const bool solo_microfono = p.audio && !p.video && !p.pantalla;
  return solo_microfono && propio ? Decision::conceder : Decision::negar;
}

bool captura_simulada(bool build_de_prueba, const char* valor) {
  return build_de_prueba && valor && std::string_view(valor) == "1";
}

namespace {

constexpr const char* kClaveOrigen = "vquira-origen-documento";

// The origin of the document the view has committed: a navigation that is still pending (the address the
// view reports from its start) is not the document that asks. This engine does not hand the requesting
// frame's origin to the embedder; frames of other origins are stopped before they ask (the microphone is
// allowed to the top document's origin only unless a frame is delegated it, and the interface never
// delegates), so the request comes from the top document, whose origin is this one.
void al_cargar(WebKitWebView* vista, WebKitLoadEvent evento, gpointer) {
  if (evento != WEBKIT_LOAD_COMMITTED) return;
  std::string origen;
  if (const char* uri = webkit_web_view_get_uri(vista)) {
    std::unique_ptr<WebKitSecurityOrigin, decltype(&webkit_security_origin_unref)> o(
        webkit_security_origin_new_for_uri(uri), webkit_security_origin_unref);
    GTexto texto(o ? webkit_security_origin_to_string(o.get()) : nullptr);
    if (texto) origen = texto.get();
  }
  g_object_set_data_full(G_OBJECT(vista), kClaveOrigen, g_strdup(origen.c_str()), g_free);
}

struct Reglas {
  const char* origen_propio;
  std::function<bool()> avisos_concedidos;
};

gboolean al_pedir_permiso(WebKitWebView* vista, WebKitPermissionRequest* req, gpointer datos) {
  const auto& reglas = *static_cast<const Reglas*>(datos);
  const auto* origen = static_cast<const char*>(g_object_get_data(G_OBJECT(vista), kClaveOrigen));
  PedidoPermiso p;
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(req)) {
    p = {.clase = ClasePermiso::avisos, .origen = origen ? origen : ""};
  } else if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(req)) {
    auto* m = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(req);
    p = {.clase = ClasePermiso::captura,
         .origen = origen ? origen : "",
         .audio = webkit_user_media_permission_is_for_audio_device(m) != FALSE,
         .video = webkit_user_media_permission_is_for_video_device(m) != FALSE,
         .pantalla = webkit_user_media_permission_is_for_display_device(m) != FALSE};
  }
  const bool avisos = p.clase == ClasePermiso::avisos && reglas.avisos_concedidos();
  switch (decidir_permiso(p, reglas.origen_propio, avisos)) {
    case Decision::conceder:
      webkit_permission_request_allow(req);
      return TRUE;
    case Decision::negar:
      webkit_permission_request_deny(req);
      return TRUE;
    case Decision::la_del_motor:
      break;
  }
  return FALSE;
}

}  // namespace

void conectar_permisos(WebKitWebView* vista, const char* origen_propio,
                       std::function<bool()> avisos_concedidos) {
  g_signal_connect(vista, "load-changed", G_CALLBACK(al_cargar), nullptr);
  g_signal_connect_data(
      vista, "permission-request", G_CALLBACK(al_pedir_permiso),
      new Reglas{origen_propio, std::move(avisos_concedidos)},
      +[](gpointer d, GClosure*) { delete static_cast<Reglas*>(d); }, GConnectFlags{});
}

}  // namespace vquira::shell
