// Notifications through org.freedesktop.Notifications on the session bus, with plain D-Bus calls: the
// click comes back as the "default" action of our own notification, with no desktop entry needed.
#include <gio/gio.h>

#include <string_view>

#include "lib/contexto.hpp"
#include "platform/notificaciones.hpp"

namespace vquira::plataforma {

namespace {

// Used both as the bus name and as the interface name, in the calls and in the signal
// subscriptions.
constexpr const char* kNombre = "org.freedesktop.Notifications";
constexpr const char* kRuta = "/org/freedesktop/Notifications";

class NotificadorDbus final : public Notificador {
 public:
  explicit NotificadorDbus(std::chrono::milliseconds plazo)
      : plazo_(static_cast<int>(plazo.count())), cancelar_(g_cancellable_new()) {}

  ~NotificadorDbus() override {
    // Calls still on their way come back cancelled and touch nothing of ours.
    g_cancellable_cancel(cancelar_);
    // Calls queued before the bus answered have no other owner. They are freed without running
    // listo, so their callers get no answer once the notifier is destroyed.
    for (auto* l : esperando_) {
      if (l->args) g_variant_unref(l->args);
      delete l;
    }
    if (bus_) {
      g_dbus_connection_signal_unsubscribe(bus_, sub_accion_);
      g_dbus_connection_signal_unsubscribe(bus_, sub_cierre_);
      g_object_unref(bus_);
    }
    g_object_unref(cancelar_);
  }

  void consultar(std::function<void(Servicio)> listo) override {
    // Null here means no bus, an error, a late reply or a reply of the wrong type; the default
    // Servicio then says absent and without markup.
    llamar("GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), [listo = std::move(listo)](GVariant* r) {
      Servicio s;
      if (r) {
        s.presente = true;
        GVariantIter* it = nullptr;
        const char* cap = nullptr;
        g_variant_get(r, "(as)", &it);
        while (g_variant_iter_next(it, "&s", &cap)) {
          if (std::string_view(cap) == "body-markup") s.marcado = true;
        }
        g_variant_iter_free(it);
      }
      listo(s);
    });
  }

  void mostrar(const AvisoSistema& a, std::function<void(std::optional<std::uint32_t>)> listo) override {
    GVariantBuilder acciones;
    // Actions are a flat list of key and label pairs: two strings make one action. g_variant_new
    // later consumes both builders, so neither is cleared here.
    g_variant_builder_init(&acciones, G_VARIANT_TYPE("as"));
    // A click on the notification itself invokes "default"; servers do not show its label.
    g_variant_builder_add(&acciones, "s", "default");
    g_variant_builder_add(&acciones, "s", "");
    GVariantBuilder pistas;
    g_variant_builder_init(&pistas, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&pistas, "{sv}", "desktop-entry",
                          g_variant_new_string(std::string(kIdentificador).c_str()));
    g_variant_builder_add(&pistas, "{sv}", "urgency", g_variant_new_byte(1));
    const std::string nombre(kNombreProducto);
    // The strings are copied into the variant, so the temporaries from valido only have to last
    // until this statement ends.
    GVariant* args =
        g_variant_new("(susssasa{sv}i)", nombre.c_str(), 0u, valido(a.icono).c_str(),
                      valido(a.titulo).c_str(), valido(a.cuerpo).c_str(), &acciones, &pistas, -1);
    llamar("Notify", args, G_VARIANT_TYPE("(u)"), [listo = std::move(listo)](GVariant* r) {
      if (!r) return listo(std::nullopt);
      guint32 id = 0;
      g_variant_get(r, "(u)", &id);
      listo(id);
    });
  }

  void cerrar(std::uint32_t id) override {
    // No reply type is demanded and the outcome is dropped; listeners hear of a closing only
    // through the NotificationClosed signal.
    llamar("CloseNotification", g_variant_new("(u)", id), nullptr, [](GVariant*) {});
  }

 private:
  using Respuesta = std::function<void(GVariant*)>;

  // One method call from llamar to its answer. It is owned by esperando_ while the bus is pending,
  // then by the D-Bus call, and ends in terminar unless it is cancelled.
  struct Llamada {
    NotificadorDbus* yo;
    std::string metodo;
    GVariant* args;  // floating until sent; sunk and dropped when the bus is missing
    const GVariantType* tipo;
    Respuesta listo;
  };

  // GVariant texts must be valid UTF-8; the page's JSON is, but nothing here relies on it.
  static std::string valido(const std::string& t) {
    // The length is passed, so a zero byte inside the text counts as invalid too and is replaced,
    // where c_str() would cut the text there.
    if (g_utf8_validate(t.data(), static_cast<gssize>(t.size()), nullptr)) return t;
    gchar* v = g_utf8_make_valid(t.data(), static_cast<gssize>(t.size()));
    std::string r(v);
    g_free(v);
    return r;
  }

  // Sends at once with a bus, answers null at once when the bus is known to be missing, and queues
  // otherwise.
  void llamar(const char* metodo, GVariant* args, const GVariantType* tipo, Respuesta listo) {
    auto* l = new Llamada{this, metodo, args ? g_variant_ref_sink(args) : nullptr, tipo, std::move(listo)};
    if (bus_) return enviar(l);
    if (sin_bus_) return terminar(l, nullptr);
    esperando_.push_back(l);
    // Only the first queued call starts the connection: three calls made before the bus answers
    // give one g_bus_get and a queue of three.
    if (esperando_.size() == 1) g_bus_get(G_BUS_TYPE_SESSION, cancelar_, al_conectar, this);
  }

  static void al_conectar(GObject*, GAsyncResult* res, gpointer datos) {
    GError* e = nullptr;
    GDBusConnection* bus = g_bus_get_finish(res, &e);
    if (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(e);
      return;  // the notifier is gone, and with it the calls it kept
    }
    if (e) g_error_free(e);
    // datos is first used here, past the cancelled case, where it would point to a destroyed
    // object.
    auto* yo = static_cast<NotificadorDbus*>(datos);
    if (bus) {
      yo->bus_ = bus;
      yo->sub_accion_ =
          g_dbus_connection_signal_subscribe(bus, kNombre, kNombre, "ActionInvoked", kRuta, nullptr,
                                             G_DBUS_SIGNAL_FLAGS_NONE, al_senal, yo, nullptr);
      yo->sub_cierre_ =
          g_dbus_connection_signal_subscribe(bus, kNombre, kNombre, "NotificationClosed", kRuta, nullptr,
                                             G_DBUS_SIGNAL_FLAGS_NONE, al_senal, yo, nullptr);
    } else {
      yo->sin_bus_ = true;
    }
    // The queue is emptied first because an answer may make a new call. bus_ or sin_bus_ is
    // already set by then, so that call skips the queue.
    auto esperando = std::move(yo->esperando_);
    yo->esperando_.clear();
    for (auto* l : esperando) bus ? yo->enviar(l) : terminar(l, nullptr);
  }

  void enviar(Llamada* l) {
    g_dbus_connection_call(bus_, kNombre, kRuta, kNombre, l->metodo.c_str(), l->args, l->tipo,
                           G_DBUS_CALL_FLAGS_NONE, plazo_, cancelar_, al_responder, l);
    l->args = nullptr;  // the call took it
  }

  static void al_responder(GObject* bus, GAsyncResult* res, gpointer datos) {
    auto* l = static_cast<Llamada*>(datos);
    GError* e = nullptr;
    GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), res, &e);
    // Cancelled means the destructor ran, so listo is dropped unrun: what it captured may be gone
    // as well.
    if (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(e);
      delete l;
      return;
    }
    if (e) g_error_free(e);
    terminar(l, r);
    if (r) g_variant_unref(r);
  }

  // Gives the one answer and frees the call. The reply still belongs to the caller, so listo must
  // read it before returning.
  static void terminar(Llamada* l, GVariant* r) {
    if (l->args) g_variant_unref(l->args);
    l->listo(r);
    delete l;
  }

  static void al_senal(GDBusConnection*, const char*, const char*, const char*, const char* senal,
                       GVariant* params, gpointer datos) {
    auto* yo = static_cast<NotificadorDbus*>(datos);
    guint32 id = 0;
    // The signature is checked before unpacking, since g_variant_get needs a format that matches
    // the value; a signal of another shape is ignored.
    if (std::string_view(senal) == "ActionInvoked" && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
      const char* accion = nullptr;
      g_variant_get(params, "(u&s)", &id, &accion);
      if (std::string_view(accion) == "default" && yo->al_pulsar) yo->al_pulsar(id);
    } else if (std::string_view(senal) == "NotificationClosed" &&
               g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
      guint32 motivo = 0;
      g_variant_get(params, "(uu)", &id, &motivo);
      if (yo->al_cerrarse) yo->al_cerrarse(id);
    }
  }

  int plazo_;
  GCancellable* cancelar_;
  GDBusConnection* bus_ = nullptr;
  // Never reset: after one failed connection every later call gets null without a new try.
  bool sin_bus_ = false;
  guint sub_accion_ = 0, sub_cierre_ = 0;
  std::vector<Llamada*> esperando_;
};

}  // namespace

std::unique_ptr<Notificador> notificador_del_sistema(std::chrono::milliseconds plazo) {
  return std::make_unique<NotificadorDbus>(plazo);
}

}  // namespace vquira::plataforma
