/*
 * Keeps the page's notifications in step with the desktop's. Each request enters the active list
 * at once without a desktop id; the service is then consulted, the text prepared to suit it, and
 * the id filled in when the desktop answers. Clicks and closings come back by that desktop id,
 * while the page withdraws by its own. The list and the permission are shared by the commands and
 * the callbacks without a lock, so all of them must run on the main thread.
 */
#include "shell/avisos.hpp"

#include <glib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "lib/contexto.hpp"

namespace vquira::shell {

std::string_view nombre_permiso(PermisoAvisos p) {
  switch (p) {
    case PermisoAvisos::concedido:
      return "granted";
    case PermisoAvisos::negado:
      return "denied";
    case PermisoAvisos::pregunta:
      break;
  }
  return "default";
}

// The saved word ends in a newline, so trailing newlines and spaces are dropped before comparing.
// Even "denied" reads back as an open question, which lets the page ask again.
PermisoAvisos leer_permiso(std::string_view contenido) {
  while (!contenido.empty() && (contenido.back() == '\n' || contenido.back() == ' '))
    contenido.remove_suffix(1);
  return contenido == "granted" ? PermisoAvisos::concedido : PermisoAvisos::pregunta;
}

std::string texto_para_escritorio(std::string_view texto, std::size_t maximo, bool marcado) {
  // The GLib calls below expect valid UTF-8, so broken bytes are replaced first.
  gchar* valido = g_utf8_make_valid(texto.data(), static_cast<gssize>(texto.size()));
  std::string corto = valido;
  g_free(valido);
  if (maximo > 0 && g_utf8_strlen(corto.c_str(), -1) > static_cast<glong>(maximo)) {
    // One place is kept for the ellipsis: with a limit of 256, a text of 300 characters becomes
    // its first 255 plus "…". Lengths are in characters, and the offset is turned into bytes for
    // the resize.
    const char* fin = g_utf8_offset_to_pointer(corto.c_str(), static_cast<glong>(maximo - 1));
    corto.resize(static_cast<std::size_t>(fin - corto.c_str()));
    corto += "…";
  }
  if (!marcado) return corto;
  // Escaping comes after the cut, since cutting later could split an entity such as "&amp;". The
  // escaped text may therefore be longer than `maximo`.
  gchar* escapado = g_markup_escape_text(corto.c_str(), static_cast<gssize>(corto.size()));
  std::string r = escapado;
  g_free(escapado);
  return r;
}

namespace {

constexpr std::size_t kActivosMaximos = 64;

PermisoAvisos permiso_guardado(const std::filesystem::path& archivo) {
  std::ifstream f(archivo);
  // A file that cannot be opened, as on a first run, leaves the question open.
  if (!f) return PermisoAvisos::pregunta;
  std::ostringstream s;
  s << f.rdbuf();
  return leer_permiso(s.str());
}

// Written whole or not at all, so a crash never leaves half a word behind.
bool guardar_permiso(const std::filesystem::path& archivo) {
  std::error_code e;
  std::filesystem::create_directories(archivo.parent_path(), e);
  const std::string texto = "granted\n";
  return g_file_set_contents(archivo.c_str(), texto.data(), static_cast<gssize>(texto.size()), nullptr);
}

std::string texto_de(const Json& o, const char* clave) {
  const auto it = o.find(clave);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// The permission is read from the member `archivo_`, as the parameter has already been moved from.
// This relies on `archivo_` being declared before `permiso_` in the class.
ServicioAvisos::ServicioAvisos(std::unique_ptr<plataforma::Notificador> notificador,
                               std::filesystem::path archivo, Eventos& eventos,
                               std::function<void()> presentar)
    : notificador_(std::move(notificador)),
      archivo_(std::move(archivo)),
      eventos_(eventos),
      presentar_(std::move(presentar)),
      permiso_(permiso_guardado(archivo_)) {
  // The callbacks hold `this`, so the service must stay at one address; its copy operations are
  // deleted.
  notificador_->al_pulsar = [this](std::uint32_t id) {
    Activo* a = buscar_sistema(id);
    if (!a) return;  // not one of ours, or already withdrawn
    presentar_();
    eventos_.emitir(kEventoAccion, Json{{"actionId", "default"}, {"notification", a->aviso}});
  };
  notificador_->al_cerrarse = [this](std::uint32_t id) {
    // Forgetting the entry here also takes it out of the page's active list, and a later click
    // with that id finds nothing.
    std::erase_if(activos_, [id](const Activo& a) { return a.sistema == id; });
  };
}

// Entries still waiting for their desktop id never match, because an empty optional differs from
// any number. The pointer is into the vector and must not be kept across a change to it.
ServicioAvisos::Activo* ServicioAvisos::buscar_sistema(std::uint32_t id) {
  const auto it =
      std::find_if(activos_.begin(), activos_.end(), [id](const Activo& a) { return a.sistema == id; });
  return it == activos_.end() ? nullptr : &*it;
}

// There is no per-program switch for notifications on this desktop: they are allowed once a
// notification service answers, and that answer is kept. No answer is a refusal for now, not for good.
void ServicioAvisos::pedir_permiso(Responder listo) {
  if (permiso_ == PermisoAvisos::concedido) return listo(Respuesta::exito("granted"));
  notificador_->consultar([this, listo = std::move(listo)](plataforma::Notificador::Servicio s) {
    // `permiso_` is left as it was, so the next request consults the service again.
    if (!s.presente) return listo(Respuesta::exito("denied"));
    permiso_ = PermisoAvisos::concedido;
    guardar_permiso(archivo_);
    listo(Respuesta::exito("granted"));
  });
}

Respuesta ServicioAvisos::notificar(const Json& opciones) {
  if (permiso_ != PermisoAvisos::concedido) return Respuesta::fallo("sin_permiso");
  const auto titulo = opciones.find("title");
  if (titulo == opciones.end() || !titulo->is_string()) return Respuesta::fallo("sin_titulo");
  std::int64_t id = siguiente_++;
  // An integer id from the page takes the place of the counter's; any other kind is ignored.
  if (const auto pedido = opciones.find("id"); pedido != opciones.end() && pedido->is_number_integer()) {
    id = pedido->get<std::int64_t>();
  }
  Json aviso{{"id", id}, {"title", *titulo}, {"body", texto_de(opciones, "body")}};
  if (const auto extra = opciones.find("extra"); extra != opciones.end() && extra->is_object()) {
    aviso["extra"] = *extra;
  }
  // The same id again replaces the earlier notification, as the web interface's tag would; a page that
  // never withdraws its notifications keeps only the newest ones.
  retirar(Json::array({id}));
  if (activos_.size() >= kActivosMaximos) retirar(Json::array({activos_.front().id}));
  // Listed before the desktop has answered, so that a withdrawal arriving meanwhile finds an entry
  // to mark.
  activos_.push_back({.id = id, .aviso = aviso, .sistema = std::nullopt});
  notificador_->consultar([this, id, aviso](plataforma::Notificador::Servicio s) {
    if (!s.presente) {
      // Without a service no desktop id will come, so the waiting entries with this id are
      // dropped, withdrawn ones included.
      std::erase_if(activos_, [id](const Activo& a) { return a.id == id && !a.sistema; });
      return;
    }
    const plataforma::AvisoSistema sistema{
        .titulo = texto_para_escritorio(aviso["title"].get<std::string>(), kTituloAvisoMaximo, s.marcado),
        .cuerpo = texto_para_escritorio(aviso["body"].get<std::string>(), kCuerpoAvisoMaximo, s.marcado),
        .icono = std::string(kIdentificador)};
    notificador_->mostrar(sistema, [this, id](std::optional<std::uint32_t> desde_sistema) {
      // Looked up afresh, as the list may have changed since the request. If id 7 is sent twice
      // before any answer, the first entry is marked withdrawn and the second waits behind it; the
      // first answer then closes the first, and the next one fills the second, as long as answers
      // come in the order asked.
      const auto it = std::find_if(activos_.begin(), activos_.end(),
                                   [id](const Activo& a) { return a.id == id && !a.sistema; });
      if (it == activos_.end()) return;
      if (!desde_sistema) {
        activos_.erase(it);
      } else if (it->retirado) {
        notificador_->cerrar(*desde_sistema);
        activos_.erase(it);
      } else {
        it->sistema = desde_sistema;
      }
    });
  });
  // The page gets its id at once, before it is known whether the desktop showed anything.
  return Respuesta::exito(id);
}

void ServicioAvisos::retirar(const Json& ids) {
  if (!ids.is_array()) return;
  for (const auto& v : ids) {
    // Either the number itself or a notification object carrying it.
    const Json& id = v.is_object() && v.contains("id") ? v["id"] : v;
    if (!id.is_number_integer()) continue;
    const auto n = id.get<std::int64_t>();
    for (auto it = activos_.begin(); it != activos_.end();) {
      // Entries already withdrawn are passed over, as their closing is left to the pending answer.
      if (it->id != n || it->retirado) {
        ++it;
      } else if (it->sistema) {
        notificador_->cerrar(*it->sistema);
        it = activos_.erase(it);
      } else {
        it->retirado = true;  // closed as soon as the desktop says which one it is
        ++it;
      }
    }
  }
}

std::vector<Comando> ServicioAvisos::comandos() {
  std::vector<Comando> c;
  c.push_back({.nombre = "plugin:notification|is_permission_granted", .manejador = [this](const Llamada&) {
                 return Respuesta::exito(permiso_ == PermisoAvisos::concedido);
               }});
  c.push_back({.nombre = "plugin:notification|permission_state", .manejador = [this](const Llamada&) {
                 return Respuesta::exito(std::string(nombre_permiso(permiso_)));
               }});
  c.push_back({
      .nombre = "plugin:notification|request_permission",
      .ejecucion = Ejecucion::Asincrona,
      .unirse =
          [this](const Llamada&, Responder& listo) {
            // The answer goes out through `listo`, possibly later, once the service has been
            // consulted.
            pedir_permiso(listo);
            return true;
          },
      .manejador = [](const Llamada&) { return Respuesta::fallo("sin_respuesta"); },
  });
  c.push_back({.nombre = "plugin:notification|notify",
               .argumentos = {{"options", TipoArgumento::Objeto}},
               .manejador = [this](const Llamada& l) { return notificar(l.args["options"]); }});
  for (const char* nombre : {"plugin:notification|cancel", "plugin:notification|remove_active"}) {
    c.push_back({.nombre = nombre,
                 .argumentos = {{"notifications", TipoArgumento::Cualquiera}},
                 .manejador = [this](const Llamada& l) {
                   retirar(l.args["notifications"]);
                   return Respuesta::exito();
                 }});
  }
  c.push_back({.nombre = "plugin:notification|get_active", .manejador = [this](const Llamada&) {
                 Json lista = Json::array();
                 for (const auto& a : activos_) {
                   // A withdrawn entry stays listed internally until the desktop answers, but the
                   // page no longer sees it.
                   if (!a.retirado) lista.push_back(a.aviso);
                 }
                 return Respuesta::exito(lista);
               }});
  // Nothing is ever scheduled for later here: every notification is shown when asked.
  c.push_back({.nombre = "plugin:notification|get_pending",
               .manejador = [](const Llamada&) { return Respuesta::exito(Json::array()); }});
  return c;
}

}  // namespace vquira::shell
