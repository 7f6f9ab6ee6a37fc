// Writes cache snapshots of one scope through the real command table and key store, one after another,
// and prints each number once its write was reported saved: cache_escritor DIR. With "leer" after DIR it
// prints the number the stored snapshot holds, or the reply's error code.
#include <cstdio>
#include <cstring>
#include <string>

#include "cache/comandos.hpp"
#include "lib/comandos.hpp"
#include "platform/llavero.hpp"
#include "platform/rutas.hpp"

namespace {

using namespace vquira;

class EnElMismoHilo : public Ejecutor {
 public:
  void en_fondo(std::function<void()> t) override { t(); }
  void en_principal(std::function<void()> t) override { t(); }
};

Respuesta llamar(const std::vector<Comando>& tabla, std::string_view cmd, const Json& args) {
  EnElMismoHilo ej;
  Despachador d(tabla, ej);
  Respuesta r = Respuesta::fallo("sin respuesta");
  d.despachar(cmd, args, [&](Respuesta x) { r = std::move(x); });
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  plataforma::RutasFijas rutas;
  rutas.datos = argv[1];
  const auto tabla = cache::comandos(plataforma::llavero_del_sistema(), rutas);
  if (argc > 2 && std::strcmp(argv[2], "leer") == 0) {
    const auto r = llamar(tabla, "vquira_cache_leer", {{"userId", "choque"}});
    if (!r.ok) {
      std::printf("%s\n", r.como_json().dump().c_str());
    } else if (r.valor.is_null()) {
      std::printf("nada\n");
    } else {
      std::printf("%lld\n", Json::parse(r.valor.get<std::string>()).at("n").get<long long>());
    }
    return 0;
  }
  // Snapshots of a few hundred kilobytes, like a long outbox or a large conversation list.
  const std::string relleno(300 * 1024, 'x');
  for (long long n = 1;; ++n) {
    const Json instantanea{{"n", n}, {"relleno", relleno}};
    const auto r =
        llamar(tabla, "vquira_cache_guardar", {{"userId", "choque"}, {"value", instantanea.dump()}});
    if (!r.ok) {
      std::fprintf(stderr, "%s\n", r.como_json().dump().c_str());
      return 1;
    }
    std::printf("%lld\n", n);
    std::fflush(stdout);
  }
}
