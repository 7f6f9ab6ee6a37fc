// The Secret Service (libsecret) behind plataforma::Llavero.
#include <libsecret/secret.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/llavero.hpp"
#include "shell/gobj.hpp"

namespace vquira::plataforma {

namespace {

using shell::GRef;

// Items are matched by their two attributes only, whatever schema name another program gave them.
const SecretSchema* esquema() {
  static const SecretSchema s = {
      "com.lumar.velmoQuira.Generico",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &s;
}

struct LiberarError {
  void operator()(GError* e) const { g_error_free(e); }
};
using Error = std::unique_ptr<GError, LiberarError>;

struct LiberarTabla {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct LiberarLista {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct LiberarValor {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};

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
  e = nullptr;
  GRef<SecretCollection> c(secret_collection_for_alias_sync(servicio.get(), SECRET_COLLECTION_DEFAULT,
                                                            SECRET_COLLECTION_NONE, cancelar, &e));
  error.reset(e);
  if (!c || secret_collection_get_locked(c.get())) return nullptr;
  return c;
}

struct Busqueda {
  bool ok = false;
  std::unique_ptr<GList, LiberarLista> items;
};

Busqueda buscar_items(SecretCollection* c, const std::string& s, const std::string& a, bool con_secretos,
                      GCancellable* cancelar) {
  auto attrs = atributos(s, a);
  GError* e = nullptr;
  const auto banderas = static_cast<SecretSearchFlags>(
      SECRET_SEARCH_ALL | (con_secretos ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE));
  GList* l = secret_collection_search_sync(c, esquema(), attrs.get(), banderas, cancelar, &e);
  Busqueda b;
  b.items.reset(l);
  b.ok = e == nullptr;
  Error error(e);
  return b;
}

// Runs one store operation on a worker thread; past the deadline it is cancelled, and if it still
// has not ended shortly after, the caller gets `vencido` and the thread finishes on its own.
template <typename R>
R con_plazo(std::chrono::milliseconds plazo, R vencido, std::function<R(GCancellable*)> trabajo) {
  struct Compartido {
    std::mutex m;
    std::condition_variable listo;
    std::optional<R> resultado;
    GRef<GCancellable> cancelar{g_cancellable_new()};
  };
  auto c = std::make_shared<Compartido>();
  try {
    std::thread([c, trabajo = std::move(trabajo)] {
      R r = trabajo(c->cancelar.get());
      std::lock_guard l(c->m);
      c->resultado = std::move(r);
      c->listo.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return vencido;
  }
  std::unique_lock l(c->m);
  if (!c->listo.wait_for(l, plazo, [&] { return c->resultado.has_value(); })) {
    g_cancellable_cancel(c->cancelar.get());
    if (!c->listo.wait_for(l, std::chrono::milliseconds(500), [&] { return c->resultado.has_value(); })) {
      return vencido;
    }
  }
  return std::move(*c->resultado);
}

class LlaveroSecretService final : public Llavero {
 public:
  explicit LlaveroSecretService(std::chrono::milliseconds plazo) : plazo_(plazo) {}

  Secreto buscar(std::string_view servicio, std::string_view cuenta) override {
    return con_plazo<Secreto>(
        plazo_, {}, [s = std::string(servicio), a = std::string(cuenta)](GCancellable* x) {
          auto col = coleccion_por_defecto(x);
          if (!col) return Secreto{};
          auto b = buscar_items(col.get(), s, a, true, x);
          if (!b.ok) return Secreto{};
          if (!b.items) return Secreto{Estado::NoEncontrado, {}};
          std::unique_ptr<SecretValue, LiberarValor> v(secret_item_get_secret(SECRET_ITEM(b.items->data)));
          if (!v) return Secreto{};
          gsize n = 0;
          const auto* p = reinterpret_cast<const std::uint8_t*>(secret_value_get(v.get(), &n));
          return Secreto{Estado::Ok, std::vector<std::uint8_t>(p, p + n)};
        });
  }

  Estado agregar(std::string_view servicio, std::string_view cuenta,
                 std::span<const std::uint8_t> datos) override {
    return con_plazo<Estado>(
        plazo_, Estado::Fallo,
        [s = std::string(servicio), a = std::string(cuenta),
         d = std::vector<std::uint8_t>(datos.begin(), datos.end())](GCancellable* x) {
          auto col = coleccion_por_defecto(x);
          if (!col) return Estado::Fallo;
          auto attrs = atributos(s, a);
          static const char kVacio = 0;
          std::unique_ptr<SecretValue, LiberarValor> v(
              secret_value_new(d.empty() ? &kVacio : reinterpret_cast<const gchar*>(d.data()),
                               static_cast<gssize>(d.size()), "application/octet-stream"));
          GError* e = nullptr;
          // The label is the service name, as a new item gets by default elsewhere.
          GRef<SecretItem> item(secret_item_create_sync(col.get(), esquema(), attrs.get(), s.c_str(), v.get(),
                                                        SECRET_ITEM_CREATE_NONE, x, &e));
          Error error(e);
          return item && !e ? Estado::Ok : Estado::Fallo;
        });
  }

  Estado borrar(std::string_view servicio, std::string_view cuenta) override {
    return con_plazo<Estado>(plazo_, Estado::Fallo,
                             [s = std::string(servicio), a = std::string(cuenta)](GCancellable* x) {
                               auto col = coleccion_por_defecto(x);
                               if (!col) return Estado::Fallo;
                               auto b = buscar_items(col.get(), s, a, false, x);
                               if (!b.ok) return Estado::Fallo;
                               if (!b.items) return Estado::NoEncontrado;
                               for (GList* i = b.items.get(); i; i = i->next) {
                                 GError* e = nullptr;
                                 secret_item_delete_sync(SECRET_ITEM(i->data), x, &e);
                                 Error error(e);
                               }
                               return Estado::Ok;
                             });
  }

 private:
  std::chrono::milliseconds plazo_;
};

}  // namespace

std::unique_ptr<Llavero> llavero_secret_service(std::chrono::milliseconds plazo) {
  return std::make_unique<LlaveroSecretService>(plazo);
}

Llavero& llavero_del_sistema() {
  static LlaveroSecretService l(std::chrono::seconds(3));
  return l;
}

}  // namespace vquira::plataforma
