#include "shell/permisos.hpp"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/gobj.hpp"

namespace vquira::shell {

Decision decidir_permiso(const PedidoPermiso& p, std::string_view origen_propio) {
  if (p.clase != ClasePermiso::captura) return Decision::la_del_motor;
  const bool solo_microfono = p.audio && !p.video && !p.pantalla;
  return solo_microfono && !p.origen.empty() && p.origen == origen_propio ? Decision::conceder
                                                                          : Decision::negar;
}

bool captura_simulada(bool build_de_prueba, const char* valor) {
  return build_de_prueba && valor && std::string_view(valor) == "1";
}

namespace {

// The origin of the document the view has committed. This engine does not hand the requesting frame's
// origin to the embedder; frames of other origins are stopped before they ask (the microphone is
// allowed to the top document's own origin only unless a frame is delegated it, and the interface never
// delegates), so the request comes from the top document, whose origin is this one.
std::string origen_del_documento(WebKitWebView* vista) {
  const char* uri = webkit_web_view_get_uri(vista);
  if (!uri) return {};
  std::unique_ptr<WebKitSecurityOrigin, decltype(&webkit_security_origin_unref)> o(
      webkit_security_origin_new_for_uri(uri), webkit_security_origin_unref);
  if (!o) return {};
  GTexto texto(webkit_security_origin_to_string(o.get()));
  return texto ? texto.get() : "";
}

gboolean al_pedir_permiso(WebKitWebView* vista, WebKitPermissionRequest* req, gpointer datos) {
  const std::string_view origen_propio = static_cast<const char*>(datos);
  PedidoPermiso p;
  std::string origen;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(req)) {
    auto* m = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(req);
    origen = origen_del_documento(vista);
    p = {.clase = ClasePermiso::captura,
         .origen = origen,
         .audio = webkit_user_media_permission_is_for_audio_device(m) != FALSE,
         .video = webkit_user_media_permission_is_for_video_device(m) != FALSE,
         .pantalla = webkit_user_media_permission_is_for_display_device(m) != FALSE};
  }
  switch (decidir_permiso(p, origen_propio)) {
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

void conectar_permisos(WebKitWebView* vista, const char* origen_propio) {
  g_signal_connect(vista, "permission-request", G_CALLBACK(al_pedir_permiso),
                   const_cast<char*>(origen_propio));
}

}  // namespace vquira::shell
