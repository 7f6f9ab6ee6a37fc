// The Secret Service (libsecret) behind plataforma::Llavero.
#include <libsecret/secret.h>

#include "platform/linux/serie.hpp"
#include "platform/llavero.hpp"
#include "shell/gobj.hpp"

namespace vquira::plataforma {

namespace {

using shell::GRef;

// Items are matched by their two attributes only, whatever schema name another program gave them.
const SecretSchema* esquema() {
  // Static because callers receive a pointer to it. The entry with a null name ends the attribute
  // list.
  static const SecretSchema s = {
      "com.lumar.velmoQuira.Generico",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &s;
}

// unique_ptr runs its deleter only for a non-null pointer, so an Error built from a call that set
// no error frees nothing.
struct LiberarError {
  void operator()(GError* e) const { g_error_free(e); }
};
using Error = std::unique_ptr<GError, LiberarError>;

struct LiberarTabla {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
// Frees the list and drops the reference held on each item, so an item pointer taken from the list
// is good only while the list lives.
struct LiberarLista {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct LiberarValor {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};

// The table frees its keys and values with g_free, which is why even the literal names are
// duplicated before insertion.
std::unique_ptr<GHashTable, LiberarTabla> atributos(const std::string& servicio, const std::string& cuenta) {
  std::unique_ptr<GHashTable, LiberarTabla> t(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(t.get(), g_strdup("service"), g_strdup(servicio.c_str()));
  g_hash_table_insert(t.get(), g_strdup("account"), g_strdup(cuenta.c_str()));
  return t;
}

// The default collection, unlocked; nothing when the store cannot be reached, has no default
// collection, or keeps it locked (a locked collection hides its items: that is not "absent").
GRef<SecretCollection> coleccion_por_defecto(GCancellable* cancelar) {
  GError* e = nullptr;
  GRef<SecretService> servicio(secret_service_get_sync(SECRET_SERVICE_NONE, cancelar, &e));
  Error error(e);
  if (!servicio) return nullptr;
  // GLib expects the error slot to be null before a call. The Error object owns whatever the first
  // call left, so clearing the raw pointer loses nothing.
  e = nullptr;
  GRef<SecretCollection> c(secret_collection_for_alias_sync(servicio.get(), SECRET_COLLECTION_DEFAULT,
                                                            SECRET_COLLECTION_NONE, cancelar, &e));
  error.reset(e);
  // The lookup can return null without setting an error when no default collection exists, so the
  // pointer is tested, and tested before the lock state is asked for.
  if (!c || secret_collection_get_locked(c.get())) return nullptr;
  return c;
}

// An empty GList is a null pointer, so the list alone cannot tell "no match" from "the search
// failed"; ok carries that difference.
struct Busqueda {
  bool ok = false;
  std::unique_ptr<GList, LiberarLista> items;
};

Busqueda buscar_items(SecretCollection* c, const std::string& s, const std::string& a, bool con_secretos,
                      GCancellable* cancelar) {
  auto attrs = atributos(s, a);
  GError* e = nullptr;
  // Without SECRET_SEARCH_ALL the search would stop at the first match, and neither the choice in
  // elegido nor the removal of duplicates would see the others. Secrets are loaded only when the
  // caller will read them.
  const auto banderas = static_cast<SecretSearchFlags>(
      SECRET_SEARCH_ALL | (con_secretos ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE));
  GList* l = secret_collection_search_sync(c, esquema(), attrs.get(), banderas, cancelar, &e);
  Busqueda b;
  b.items.reset(l);
  b.ok = e == nullptr;
  Error error(e);
  return b;
}

// Of several items with the same attributes (a store left with two by an earlier fault), always the
// same one: the oldest, then the lowest object path.
SecretItem* elegido(GList* items) {
  // With items created at 100, 90 and 90 under the paths /1, /3 and /2, the walk moves from /1 to
  // /3 because it is older, then to /2 on the tie. The result is borrowed from the list and must
  // not be released separately.
  SecretItem* mejor = nullptr;
  for (GList* i = items; i; i = i->next) {
    auto* item = SECRET_ITEM(i->data);
    if (!mejor) {
      mejor = item;
      continue;
    }
    const auto a = secret_item_get_created(item), b = secret_item_get_created(mejor);
    const char* pa = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
    const char* pb = g_dbus_proxy_get_object_path(G_DBUS_PROXY(mejor));
    if (a < b || (a == b && g_strcmp0(pa, pb) < 0)) mejor = item;
  }
  return mejor;
}

// What an add made, so that an add reported as failed can be taken back if it lands later.
struct Creado {
  Estado estado = Estado::Fallo;
  GRef<SecretItem> item;
};

// Each operation runs as a task through serie_ and looks up the default collection afresh, so a
// store locked or unlocked between two calls is seen in its new state.
class LlaveroSecretService final : public Llavero {
 public:
  explicit LlaveroSecretService(std::chrono::milliseconds plazo) : plazo_(plazo) {}

  Secreto buscar(std::string_view servicio, std::string_view cuenta) override {
    // The task owns copies of both names, since a string_view would not keep its text alive if the
    // work outlasted the call.
    return serie_.ejecutar<Secreto>(
        plazo_, {}, [s = std::string(servicio), a = std::string(cuenta)](GCancellable* x) {
          auto col = coleccion_por_defecto(x);
          if (!col) return Secreto{};
          auto b = buscar_items(col.get(), s, a, true, x);
          // This test must come before the one for an empty list: a failed search also has no
          // items and would otherwise be reported as NoEncontrado.
          if (!b.ok) return Secreto{};
          if (!b.items) return Secreto{Estado::NoEncontrado, {}};
          // The secret can be null even for an item that was found, when its value was not loaded,
          // hence the check that follows.
          std::unique_ptr<SecretValue, LiberarValor> v(secret_item_get_secret(elegido(b.items.get())));
          if (!v) return Secreto{};
          gsize n = 0;
          const auto* p = reinterpret_cast<const std::uint8_t*>(secret_value_get(v.get(), &n));
          // p points into memory owned by v, so the bytes are copied out before v is released on
          // return.
          return Secreto{Estado::Ok, std::vector<std::uint8_t>(p, p + n)};
        });
  }

  Estado agregar(std::string_view servicio, std::string_view cuenta,
                 std::span<const std::uint8_t> datos) override {
    return serie_
        .ejecutar<Creado>(
            plazo_, {},
            [s = std::string(servicio), a = std::string(cuenta),
             d = std::vector<std::uint8_t>(datos.begin(), datos.end())](GCancellable* x) {
              auto col = coleccion_por_defecto(x);
              if (!col) return Creado{};
              auto attrs = atributos(s, a);
              // An empty vector's data() may be null, so an empty secret is passed as this byte's
              // address with length 0. The length is explicit because the data may contain zero
              // bytes.
              static const char kVacio = 0;
              std::unique_ptr<SecretValue, LiberarValor> v(
                  secret_value_new(d.empty() ? &kVacio : reinterpret_cast<const gchar*>(d.data()),
                                   static_cast<gssize>(d.size()), "application/octet-stream"));
              // SECRET_ITEM_CREATE_NONE does not ask for an existing item with the same attributes
              // to be replaced, which is why the session code deletes before it adds.
              GError* e = nullptr;
              // The label is the service name, as a new item gets by default elsewhere.
              GRef<SecretItem> item(secret_item_create_sync(col.get(), esquema(), attrs.get(), s.c_str(),
                                                            v.get(), SECRET_ITEM_CREATE_NONE, x, &e));
              Error error(e);
              if (!item || e) return Creado{};
              // The item travels with the state so that the clean-up function below has something
              // to delete.
              return Creado{Estado::Ok, std::move(item)};
            },
            // Reported as failed but made after all: the caller acts on the failure, so it goes.
            [](Creado& tarde) {
              // The item is null when creation failed, leaving nothing to undo. No cancellable is
              // passed, so cancelling the add does not also cancel its removal.
              if (tarde.item) secret_item_delete_sync(tarde.item.get(), nullptr, nullptr);
            })
        .estado;
  }

  Estado borrar(std::string_view servicio, std::string_view cuenta) override {
    return serie_.ejecutar<Estado>(plazo_, Estado::Fallo,
                                   [s = std::string(servicio), a = std::string(cuenta)](GCancellable* x) {
                                     auto col = coleccion_por_defecto(x);
                                     if (!col) return Estado::Fallo;
                                     // Secrets are not requested, since deleting needs only the
                                     // items themselves.
                                     auto b = buscar_items(col.get(), s, a, false, x);
                                     if (!b.ok) return Estado::Fallo;
                                     if (!b.items) return Estado::NoEncontrado;
                                     // Goes through every match, not just the one elegido would
                                     // pick; otherwise a remaining duplicate would turn up in the
                                     // next read.
                                     for (GList* i = b.items.get(); i; i = i->next) {
                                       GError* e = nullptr;
                                       secret_item_delete_sync(SECRET_ITEM(i->data), x, &e);
                                       Error error(e);
                                     }
                                     return Estado::Ok;
                                   });
  }

 private:
  // The same time limit is handed to each of the three operations.
  std::chrono::milliseconds plazo_;
  Serie serie_;
};

}  // namespace

std::unique_ptr<Llavero> llavero_secret_service(std::chrono::milliseconds plazo) {
  return std::make_unique<LlaveroSecretService>(plazo);
}

Llavero& llavero_del_sistema() {
  // Built on the first call and shared by all callers, which therefore use the same serie_ and a
  // limit of three seconds.
  static LlaveroSecretService l(std::chrono::seconds(3));
  return l;
}

}  // namespace vquira::plataforma
