#include "shell/ventana.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "lib/ajustes.hpp"
#include "platform/notificaciones.hpp"
#include "platform/selector.hpp"
#include "shell/archivos.hpp"
#include "shell/avisos.hpp"
#include "shell/dibujo.hpp"
#include "shell/gobj.hpp"
#include "shell/memoria.hpp"
#include "shell/permisos.hpp"
#include "shell/puente_script.hpp"

// POSIX leaves this declaration to the program. A restart hands it to the new copy, which so keeps
// the same environment variables.
extern char** environ;

namespace vquira::shell {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEsquema = "vquira";
// A literal because `conectar_permisos` keeps the pointer, not a copy. It has no trailing slash,
// so that it equals the text of a document's origin.
constexpr const char* kOrigen = "vquira://app";
constexpr std::string_view kOrigenPagina = kOrigen;
// The rest of the path is the command name. This is tested before the assets are searched, so a
// POST under the prefix never reaches an asset.
constexpr std::string_view kRutaInvocar = "/__vquira/invocar/";
// 64 << 20 is 67,108,864 bytes (64 MiB). A body of exactly that size still passes.
constexpr std::size_t kCuerpoMaximo = 64u << 20;
// A notification service that has not answered by then is taken as absent.
constexpr std::chrono::milliseconds kPlazoAvisos{3000};

// A relative or empty variable counts as unset: with XDG_CACHE_HOME=cache and HOME=/home/u the
// result is /home/u/.cache, and with no HOME either, /tmp/.cache.
fs::path carpeta_xdg(const char* variable, const char* defecto) {
  if (const char* v = std::getenv(variable); v && *v == '/') return v;
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/tmp") / defecto;
}

// `cuerpo` stays the caller's to release, since the stream takes its own reference. A null `csp`
// sends no policy header.
void terminar_pedido(WebKitURISchemeRequest* req, int estado, std::string_view mime, GBytes* cuerpo,
                     const std::string* csp) {
  GRef<GInputStream> flujo(g_memory_input_stream_new_from_bytes(cuerpo));
  GRef<WebKitURISchemeResponse> r(
      webkit_uri_scheme_response_new(flujo.get(), static_cast<gint64>(g_bytes_get_size(cuerpo))));
  webkit_uri_scheme_response_set_status(r.get(), static_cast<guint>(estado), nullptr);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The type must be in the header set: setting headers replaces the response's own content type.
  soup_message_headers_set_content_type(h, std::string(mime).c_str(), nullptr);
  soup_message_headers_append(h, "X-Content-Type-Options", "nosniff");
  if (csp) soup_message_headers_append(h, "Content-Security-Policy", csp->c_str());
  // The response takes ownership of the headers here, so they are not released afterwards.
  webkit_uri_scheme_response_set_http_headers(r.get(), h);
  webkit_uri_scheme_request_finish_with_response(req, r.get());
}

// The HTTP status is 200 for failed commands too: success or failure travels inside the JSON.
// Invalid UTF-8 in an answer is replaced; with the default handler `dump` would throw instead.
void terminar_json(WebKitURISchemeRequest* req, const Respuesta& resp) {
  const std::string texto = resp.como_json().dump(-1, ' ', false, Json::error_handler_t::replace);
  GBytes* b = g_bytes_new(texto.data(), texto.size());
  terminar_pedido(req, 200, "application/json", b, nullptr);
  g_bytes_unref(b);
}

}  // namespace

// The last level keeps the engine's files apart from the shell's own, such as `permiso-avisos`,
// which sits one level up.
fs::path carpeta_datos_web() {
  return carpeta_xdg("XDG_DATA_HOME", ".local/share") / std::string(kIdentificador) / "web";
}
fs::path carpeta_cache_web() {
  return carpeta_xdg("XDG_CACHE_HOME", ".cache") / std::string(kIdentificador);
}

// Test builds can report when the page first reached the host, for the start-up benchmark.
static void trazar(std::string_view marca) {
  if constexpr (ajustes::kAutomatizacion) {
    // Read once, at the first mark; later changes to the environment have no effect.
    static const bool activa = std::getenv("VQUIRA_TRAZA_ARRANQUE") != nullptr;
    // A string_view need not end in a null character, so its length goes in as the precision.
    if (activa) std::fprintf(stderr, "vquira-traza %.*s\n", static_cast<int>(marca.size()), marca.data());
  }
}

// What the GTK and WebKit callbacks work on. They receive its address as user data, so it must not
// move or go away while the main loop can still call them.
struct Shell::Estado {
  Shell* shell = nullptr;
  // This flag and the next make each start-up mark appear once: the first use clears them.
  bool primera_llamada = true;
  bool primer_script = true;
  // Computed once in the constructor and sent with each HTML answer.
  std::string csp;
  GtkWidget* ventana = nullptr;  // owned by GTK once shown; destroyed with the loop
  // Null until `crear_ventana` has built the window; `llamar_pagina` drops messages that come
  // earlier.
  WebKitWebView* vista = nullptr;
  std::unique_ptr<plataforma::SelectorArchivos> selector;  // outlives the view: destroyed after the loop
  GRef<WebKitWebContext> contexto;
  bool automatizacion = false;
  // The whole argument vector, program name first, because `reiniciar` passes it on as argv
  // unchanged.
  std::vector<std::string> argumentos;
  // The default names the running executable itself, so a restart does not depend on the search
  // path or the current folder.
  std::filesystem::path programa = "/proc/self/exe";
  // Null until `instalar`, hence the checks before each use in `crear_ventana`.
  std::unique_ptr<ServicioAvisos> avisos;

  void servir(WebKitURISchemeRequest* req);
  void invocar_cuerpo(WebKitURISchemeRequest* req, std::string comando);
  void llamar_pagina(std::uint32_t callback, const Json& mensaje);
  void reiniciar();
  void arrastrar();
  void presentar();

  static gboolean al_mensaje(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* reply,
                             gpointer datos);
  static void al_pedir(WebKitURISchemeRequest* req, gpointer datos) {
    static_cast<Estado*>(datos)->servir(req);
  }
  static gboolean al_decidir(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType tipo,
                             gpointer);
  static void al_automatizar(WebKitWebContext*, WebKitAutomationSession* sesion, gpointer datos);
  static WebKitWebView* al_pedir_vista(WebKitAutomationSession*, gpointer datos);
};

void Shell::Estado::servir(WebKitURISchemeRequest* req) {
  const std::string uri = webkit_uri_scheme_request_get_uri(req);
  // The scheme is registered for whatever host follows it, so the origin has to be tested here.
  if (!std::string_view(uri).starts_with(kOrigenPagina)) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "origen desconocido");
    webkit_uri_scheme_request_finish_error(req, e);
    g_error_free(e);
    return;
  }
  const char* ruta_c = webkit_uri_scheme_request_get_path(req);
  const std::string ruta = ruta_c ? ruta_c : "/";
  const char* metodo = webkit_uri_scheme_request_get_http_method(req);
  // Another method on the same path goes on to the asset lookup below.
  if (ruta.starts_with(kRutaInvocar) && metodo && std::string_view(metodo) == "POST") {
    // The page encodes the command name; GLib undoes it (and refuses broken escapes).
    GTexto comando(g_uri_unescape_string(ruta.c_str() + kRutaInvocar.size(), nullptr));
    // A name with a broken escape goes on as an empty one, and the answer is left to the
    // dispatcher.
    return invocar_cuerpo(req, comando ? comando.get() : "");
  }
  const auto& tabla = *shell->contexto_.activos;
  const ActivoEmbebido* a = buscar_activo(tabla, ruta);
  std::optional<std::vector<std::uint8_t>> cuerpo;
  if (a) cuerpo = expandir(tabla, *a);
  // Covers both an unknown path and an asset that could not be expanded. Past this point `a`
  // cannot be null, because `cuerpo` is filled only when it was found.
  if (!cuerpo) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "archivo no encontrado");
    webkit_uri_scheme_request_finish_error(req, e);
    g_error_free(e);
    return;
  }
  // Taken from the entry found, not from the requested path, which may lack an extension, as "/"
  // does.
  const auto mime = tipo_mime(a->ruta);
  if (primer_script && mime == "text/javascript") {
    primer_script = false;
    trazar("primer-script");
  }
  GBytes* b = g_bytes_new(cuerpo->data(), cuerpo->size());
  terminar_pedido(req, 200, mime, b, mime == "text/html" ? &csp : nullptr);
  g_bytes_unref(b);
}

// Reads the whole body on the main thread before dispatching; the answer may come later, after
// this function has returned. A request without a body is dispatched with an empty one.
void Shell::Estado::invocar_cuerpo(WebKitURISchemeRequest* req, std::string comando) {
  GRef<GInputStream> entrada(webkit_uri_scheme_request_get_http_body(req));
  std::vector<std::uint8_t> cuerpo;
  if (entrada) {
    std::vector<std::uint8_t> trozo(64 * 1024);
    while (true) {
      const gssize n = g_input_stream_read(entrada.get(), trozo.data(), trozo.size(), nullptr, nullptr);
      if (n < 0) return terminar_json(req, Respuesta::fallo("cuerpo ilegible"));
      if (n == 0) break;
      // Tested before the chunk is added, so the buffer never holds more than the limit: with 64
      // MiB already read, one more byte ends the request.
      if (cuerpo.size() + static_cast<std::size_t>(n) > kCuerpoMaximo) {
        return terminar_json(req, Respuesta::fallo("cuerpo demasiado grande"));
      }
      cuerpo.insert(cuerpo.end(), trozo.begin(), trozo.begin() + n);
    }
  }
  // The callback needs its own reference to the request, which must still exist when the answer
  // arrives. A shared owner lets the callback be copied; the last copy releases it.
  auto pedido = compartir(req);
  shell->despachador_->despachar_cuerpo(
      comando, std::move(cuerpo),
      [p = std::shared_ptr<WebKitURISchemeRequest>(pedido.release(), QuitarRef{})](Respuesta r) {
        terminar_json(p.get(), r);
      });
}

// Nothing is awaited from the page. The id and the text go in as named arguments, not pasted into
// the script, so the JSON needs no quoting. The script itself does nothing if the bridge is not in
// the page.
void Shell::Estado::llamar_pagina(std::uint32_t callback, const Json& mensaje) {
  if (!vista) return;
  GVariantDict d;
  g_variant_dict_init(&d, nullptr);
  g_variant_dict_insert(&d, "id", "u", callback);
  const std::string texto = mensaje.dump(-1, ' ', false, Json::error_handler_t::replace);
  g_variant_dict_insert(&d, "texto", "s", texto.c_str());
  webkit_web_view_call_async_javascript_function(
      vista, "if (window.__VQUIRA__) window.__VQUIRA__.entregar(id, texto);", -1, g_variant_dict_end(&d),
      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void Shell::Estado::reiniciar() {
  // A new copy with the same arguments, then this one ends.
  std::vector<char*> argv;
  // These pointers borrow from `argumentos`, which must stay unchanged until the spawn call
  // returns. The closing null marks the end of the list.
  for (auto& a : argumentos) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  posix_spawn(&pid, programa.c_str(), nullptr, nullptr, argv.data(), environ);
  // Only leaves the main loop, so `correr` returns and the normal shutdown follows; both copies
  // can run side by side for a moment.
  gtk_main_quit();
}

// The request comes from the page without a GDK event, so the pointer's present position on the
// screen is read and the primary button, 1, is taken as the one held. Without a window or a
// pointer nothing happens.
void Shell::Estado::arrastrar() {
  if (!ventana) return;
  GdkDisplay* pantalla = gtk_widget_get_display(ventana);
  GdkSeat* asiento = pantalla ? gdk_display_get_default_seat(pantalla) : nullptr;
  GdkDevice* puntero = asiento ? gdk_seat_get_pointer(asiento) : nullptr;
  if (!puntero) return;
  gint x = 0, y = 0;
  gdk_device_get_position(puntero, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(ventana), 1, x, y, GDK_CURRENT_TIME);
}

// Brought back from a minimised or hidden state and given the focus, as a click on a notification
// asks. The X server's time stands for the click's: window managers refuse focus to a request without one.
void Shell::Estado::presentar() {
  if (!ventana) return;
  GtkWindow* w = GTK_WINDOW(ventana);
  gtk_window_deiconify(w);
  gtk_widget_show(ventana);
  guint32 hora = GDK_CURRENT_TIME;
  // Asked for only after showing, since a window that was never realized has no GdkWindow. Outside
  // X11 the time stays GDK_CURRENT_TIME.
  GdkWindow* gw = gtk_widget_get_window(ventana);
  if (gw && GDK_IS_X11_WINDOW(gw)) hora = gdk_x11_get_server_time(gw);
  gtk_window_present_with_time(w, hora);
}

gboolean Shell::Estado::al_mensaje(WebKitUserContentManager*, JSCValue* valor,
                                   WebKitScriptMessageReply* reply, gpointer datos) {
  auto* st = static_cast<Estado*>(datos);
  if (st->primera_llamada) {
    st->primera_llamada = false;
    trazar("primera-llamada");
  }
  // Kept because the reply value must be created in the caller's context, perhaps long after this
  // handler has returned.
  auto ctx = std::shared_ptr<JSCContext>(compartir(jsc_value_get_context(valor)).release(), QuitarRef{});
  // The reference taken here is released inside the call, so a responder serves for one reply: a
  // second call would use an object already let go.
  auto responder = [reply = webkit_script_message_reply_ref(reply), ctx](Respuesta r) {
    const std::string texto = r.como_json().dump(-1, ' ', false, Json::error_handler_t::replace);
    GRef<JSCValue> v(jsc_value_new_string(ctx.get(), texto.c_str()));
    webkit_script_message_reply_return_value(reply, v.get());
    webkit_script_message_reply_unref(reply);
  };
  // Only one JSON text per call: objects and typed arrays do not cross this channel intact.
  if (!jsc_value_is_string(valor)) {
    responder(Respuesta::fallo("mensaje no válido"));
    return TRUE;
  }
  GTexto texto(jsc_value_to_string(valor));
  // The text view borrows from `texto`, which ends with this function. Returning TRUE tells WebKit
  // that the reply is taken care of, even if it comes later.
  st->shell->despachador_->despachar_mensaje(texto ? std::string_view(texto.get()) : std::string_view(),
                                             std::move(responder));
  return TRUE;
}

gboolean Shell::Estado::al_decidir(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType tipo,
                                   gpointer) {
  // A response decision is not a navigation decision, so the cast below would not hold for it;
  // FALSE leaves it to the engine.
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* accion =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
  const std::string_view u = uri ? uri : "";
  // The view only ever shows the embedded interface; links leave through the link-opening command.
  const bool propia = u == kOrigenPagina || u.starts_with(std::string(kOrigenPagina) + "/") ||
                      u.starts_with(std::string(kOrigenPagina) + "?") || u == "about:blank";
  // Requests for a new window are refused even for the interface's own addresses, because they
  // arrive with another decision type.
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && propia) {
    webkit_policy_decision_use(d);
  } else {
    webkit_policy_decision_ignore(d);
  }
  return TRUE;
}

void Shell::Estado::al_automatizar(WebKitWebContext*, WebKitAutomationSession* sesion, gpointer datos) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kNombreProducto).c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(sesion, info);
  webkit_application_info_unref(info);
  g_signal_connect(sesion, "create-web-view", G_CALLBACK(al_pedir_vista), datos);
}

// A driver that asks for a view gets the existing one; none is created for it. That view must have
// been built with "is-controlled-by-automation" set, as `crear_ventana` does under automation.
WebKitWebView* Shell::Estado::al_pedir_vista(WebKitAutomationSession*, gpointer datos) {
  return static_cast<Estado*>(datos)->vista;
}

Shell::Shell(ContextoApp contexto)
    : contexto_(std::move(contexto)), trabajadores_(2), estado_(std::make_unique<Estado>()) {
  estado_->shell = this;
  // Fixed from here on: later changes to the origins or script hashes in `contexto_` would not
  // reach the page.
  estado_->csp = politica_contenido(contexto_.origenes, contexto_.hashes_scripts);
  // Needs both a test build and the variable; in other builds the variable has no effect.
  estado_->automatizacion = ajustes::kAutomatizacion && std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
}

Shell::~Shell() {
  // Nothing handed back by a worker may reach the members below once they start to go: replies and
  // events are dropped, running work is asked to stop (downloads and transcriptions give up at once)
  // and the workers are joined before anything they could touch is destroyed.
  *vivo_ = false;
  trabajadores_.detener();
}

void Shell::fijar_argumentos(std::vector<std::string> argumentos) {
  estado_->argumentos = std::move(argumentos);
}

void Shell::fijar_programa(std::filesystem::path programa) {
  estado_->programa = std::move(programa);
}

// The dispatcher is built last, from the complete list: the caller's commands, then the shell's
// services, then those of the notification service.
void Shell::instalar(std::vector<Comando> comandos) {
  Estado* st = estado_.get();
  for (auto& c : comandos_servicios(suscripciones_, recursos_,
                                    AccionesShell{.reiniciar = [st] { st->reiniciar(); },
                                    .arrastrar_ventana = [st] { st->arrastrar(); }})) {
    comandos.push_back(std::move(c));
  }
  st->avisos = std::make_unique<ServicioAvisos>(
      plataforma::notificador_del_sistema(kPlazoAvisos),
      carpeta_xdg("XDG_DATA_HOME", ".local/share") / std::string(kIdentificador) / "permiso-avisos", *this,
      [st] { st->presentar(); });
  for (auto& c : st->avisos->comandos()) comandos.push_back(std::move(c));
  despachador_ = std::make_unique<Despachador>(std::move(comandos), *this);
}

// Returns nothing on success and the reason on failure. The order matters: scheme, bridge and
// settings are ready before the view exists, and its handlers are connected before the first load.
std::optional<std::string> Shell::crear_ventana(const VentanaConfig& config,
                                                const OpcionesVentana& opciones) {
  Estado* st = estado_.get();
  GRef<WebKitWebsiteDataManager> datos;
  // An ephemeral manager keeps the site data in memory, so neither folder below is used.
  if (opciones.incognito) {
    datos.reset(webkit_website_data_manager_new_ephemeral());
  } else {
    const auto d = carpeta_datos_web(), c = carpeta_cache_web();
    datos.reset(
        WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                 d.c_str(), "base-cache-directory", c.c_str(), nullptr)));
  }
  // The page process gives memory back once past a few hundred megabytes (shell/memoria.hpp); it is
  // never killed for its size.
  const auto eleccion = presion_del_entorno();
  // With no choice the pointer is null and the engine keeps its own thresholds. The setting can
  // only be given when the context is constructed.
  const auto presion = eleccion ? ajustes_presion(*eleccion) : AjustesPresion{};
  st->contexto.reset(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", datos.get(),
                                      "memory-pressure-settings", presion.get(), nullptr)));
  WebKitWebContext* ctx = st->contexto.get();
  // One page from embedded files: the browser-sized memory caches only hold copies of what is at hand.
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (st->automatizacion) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(Estado::al_automatizar), st);
  }
  // `st` belongs to the Shell, so no function to free it is registered.
  webkit_web_context_register_uri_scheme(ctx, std::string(kEsquema).c_str(), Estado::al_pedir, st, nullptr);
  // The engine's own notification state starts from the person's choice, like the page's.
  if (st->avisos && st->avisos->permiso() == PermisoAvisos::concedido) {
    WebKitSecurityOrigin* propio = webkit_security_origin_new_for_uri(kOrigen);
    GList* permitidos = g_list_append(nullptr, propio);
    webkit_web_context_initialize_notification_permissions(ctx, permitidos, nullptr);
    g_list_free(permitidos);
    webkit_security_origin_unref(propio);
  }
  auto* seguridad = webkit_web_context_get_security_manager(ctx);
  // Without this the page would not count as a secure context, which browsers require before
  // offering the microphone.
  webkit_security_manager_register_uri_scheme_as_secure(seguridad, std::string(kEsquema).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad, std::string(kEsquema).c_str());

  GRef<WebKitUserContentManager> ucm(webkit_user_content_manager_new());
  const std::string script(script_puente());
  // Injected at document start, so the bridge is in place before the page's own scripts run, and
  // in the top frame only, so embedded frames do not receive it.
  WebKitUserScript* us =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm.get(), us);
  webkit_user_script_unref(us);
  // Test builds can add a script of the test's own to every frame, to drive a window that no driver
  // controls (a driven view skips the embedder's answer to capture requests); what it logs goes to the
  // standard error.
  bool consola_a_salida = false;
  if constexpr (ajustes::kAutomatizacion) {
    if (const char* ruta = std::getenv("VQUIRA_PRUEBA_GUION"); ruta && *ruta == '/') {
      gchar* leido = nullptr;
      // Stops the start instead of going on without the script, which would leave a test waiting
      // on a window that nothing drives.
      if (!g_file_get_contents(ruta, &leido, nullptr, nullptr)) return "guion de prueba ilegible";
      const GTexto guion(leido);
      WebKitUserScript* propio =
          webkit_user_script_new(guion.get(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
      webkit_user_content_manager_add_script(ucm.get(), propio);
      webkit_user_script_unref(propio);
      consola_a_salida = true;
    }
  }
  // Connected before the handler is registered, so that no message can arrive unheard. The part
  // after "::" must equal the registered name.
  g_signal_connect(ucm.get(), "script-message-with-reply-received::vquira", G_CALLBACK(Estado::al_mensaje),
                   st);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(ucm.get(), "vquira", nullptr)) {
    return "no se pudo registrar el puente";
  }

  // Settings go in at construction: changing the drawing path of a running view restarts its drawing.
  GRef<WebKitSettings> ajustes_vista(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(ajustes_vista.get(), ajustes::kAutomatizacion ? TRUE : FALSE);
  webkit_settings_set_javascript_can_access_clipboard(ajustes_vista.get(), TRUE);
  // Only makes the capture interface available; each request is still decided by the handler that
  // `conectar_permisos` installs.
  webkit_settings_set_enable_media_stream(ajustes_vista.get(), TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(ajustes_vista.get(), consola_a_salida);
  if constexpr (ajustes::kAutomatizacion) {
    if (captura_simulada(ajustes::kAutomatizacion, std::getenv("VQUIRA_PRUEBA_CAPTURA"))) {
      webkit_settings_set_enable_mock_capture_devices(ajustes_vista.get(), TRUE);
    }
  }
  if (elegir_dibujo(entorno_dibujo()) == Dibujo::cpu) {
    webkit_settings_set_hardware_acceleration_policy(ajustes_vista.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  auto* vista = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm.get(), "settings",
      ajustes_vista.get(), "is-controlled-by-automation", st->automatizacion ? TRUE : FALSE, nullptr));
  if (!vista) return "no se pudo crear la vista web";
  g_signal_connect(vista, "decide-policy", G_CALLBACK(Estado::al_decidir), st);
  // The permission is looked up at each request, so a change of choice applies without
  // reconnecting anything.
  conectar_permisos(vista, kOrigen,
                    [st] { return st->avisos && st->avisos->permiso() == PermisoAvisos::concedido; });

  GtkWidget* ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(ventana), config.titulo.c_str());
  // Without the configuration only the title is applied: size, minimum size and position are left
  // to GTK.
  if (opciones.aplicar_config) {
    gtk_window_set_default_size(GTK_WINDOW(ventana), config.ancho, config.alto);
    GdkGeometry g{};
    g.min_width = config.ancho_minimo;
    g.min_height = config.alto_minimo;
    gtk_window_set_geometry_hints(GTK_WINDOW(ventana), nullptr, &g, GDK_HINT_MIN_SIZE);
    if (config.centrada) gtk_window_set_position(GTK_WINDOW(ventana), GTK_WIN_POS_CENTER);
  }
  gtk_container_add(GTK_CONTAINER(ventana), GTK_WIDGET(vista));
  // Closing the only window ends the program. A driver closing the view (test builds) closes the window
  // as its close button would; the page itself cannot (window.close() is not honoured).
  g_signal_connect(ventana, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
  if (st->automatizacion) {
    g_signal_connect(vista, "close",
                     G_CALLBACK(+[](WebKitWebView*, gpointer v) { gtk_widget_destroy(GTK_WIDGET(v)); }),
                     ventana);
  }
  // Set only once the window is complete. Until then `arrastrar`, `presentar` and `llamar_pagina`
  // find null and return.
  st->ventana = ventana;
  st->vista = vista;
  st->selector = plataforma::selector_del_sistema(GTK_WINDOW(ventana));
  conectar_selector(vista, *st->selector);

  webkit_web_view_load_uri(vista, (std::string(kOrigenPagina) + "/" + opciones.pagina).c_str());
  if (opciones.visible) {
    gtk_widget_show_all(ventana);
  } else {
    // Gives the window its GDK resources without putting it on the screen.
    gtk_widget_realize(ventana);
  }
  return std::nullopt;
}

// Blocks until `gtk_main_quit`, called when the window is destroyed or on a restart.
int Shell::correr() {
  gtk_main();
  return 0;
}

// `trabajo` runs on a worker thread, so it must not touch GTK or the view; it hands its results
// back through `en_principal`. Work still waiting when the Shell ends is dropped.
void Shell::en_fondo(std::function<void()> trabajo) {
  trabajadores_.lanzar(std::move(trabajo));
}

// The queued closure holds its own share of the `vivo_` flag, which therefore outlives the Shell:
// a closure that runs after destruction has begun finds false and does not touch its captures.
void Shell::en_principal(std::function<void()> trabajo) {
  // Always queued: invoking the default context directly would run the work on the calling worker
  // whenever the main loop is between iterations or has ended.
  auto caja = std::make_unique<std::function<void()>>([vivo = vivo_, trabajo = std::move(trabajo)] {
    if (*vivo) trabajo();
  });
  // Default priority instead of the lower idle one, so that redrawing does not hold messages back;
  // sources of equal priority run in the order they were added. GLib owns the box after `release`
  // and deletes it once the source is removed, whether or not it ran.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      caja.release(), +[](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// May be called from a worker. The listeners are looked up when the closure runs, not when the
// event is emitted: `Suscripciones` has no lock and stays on the main thread, and a listener
// removed in between gets nothing. Each listener receives its own message, carrying its event id.
void Shell::emitir(std::string evento, Json payload) {
  en_principal([this, evento = std::move(evento), payload = std::move(payload)] {
    for (const auto& o : suscripciones_.oyentes(evento)) {
      estado_->llamar_pagina(o.callback, mensaje_evento(evento, o.id, payload));
    }
  });
}

// `canal` is itself a page callback id, so the message goes straight to it, without a subscription
// or the event wrapping.
void Shell::enviar(std::uint32_t canal, Json mensaje) {
  en_principal([this, canal, mensaje = std::move(mensaje)] { estado_->llamar_pagina(canal, mensaje); });
}

}  // namespace vquira::shell
