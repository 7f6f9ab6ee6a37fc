// With no Secret Service at all, or one that never answers, the commands answer
// "llavero_no_disponible" within the deadline. Each case runs in a child process of its own, since the
// session bus is chosen once per process.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "apoyo_dispositivo.hpp"
#include "cache/comandos.hpp"
#include "llavero/sesion.hpp"

using namespace vquira;
using namespace vquira::prueba_dispositivo;

namespace {

// Runs the session and cache commands in a child whose session bus is `bus`; returns the replies.
std::string en_hijo(const std::string& bus, const std::filesystem::path& datos) {
  int tubo[2];
  EXPECT_EQ(::pipe(tubo), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(tubo[0]);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    ::unsetenv("VELMO_QUIRA_PRUEBA");
    plataforma::RutasFijas rutas;
    rutas.datos = datos;
    auto tabla = llavero::comandos_sesion(plataforma::llavero_del_sistema(), [] { return false; });
    for (auto& c : cache::comandos(plataforma::llavero_del_sistema(), rutas)) tabla.push_back(std::move(c));
    Json r = Json::array();
    r.push_back(llamar(tabla, "vquira_sesion_leer").valor);
    r.push_back(llamar(tabla, "vquira_sesion_guardar", {{"value", "x"}}).valor);
    r.push_back(llamar(tabla, "vquira_sesion_borrar").valor);
    r.push_back(llamar(tabla, "vquira_cache_guardar", {{"userId", "u"}, {"value", "x"}}).valor);
    r.push_back(llamar(tabla, "vquira_cache_leer", {{"userId", "nunca"}}).valor);
    const auto s = r.dump();
    (void)!::write(tubo[1], s.data(), s.size());
    ::_exit(0);
  }
  ::close(tubo[1]);
  std::string salida;
  char buf[4096];
  for (ssize_t n; (n = ::read(tubo[0], buf, sizeof buf)) > 0;)
    salida.append(buf, static_cast<std::size_t>(n));
  ::close(tubo[0]);
  int estado = 0;
  ::waitpid(pid, &estado, 0);
  return salida;
}

}  // namespace

TEST(LlaveroAusente, MissingOrFrozenServiceAnswersUnavailableQuickly) {
  CarpetaTemporal t;
  // A socket that accepts connections and never says a word: a frozen provider.
  const auto ruta = t.ruta() / "bus-mudo";
  const int mudo = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un dir{};
  dir.sun_family = AF_UNIX;
  std::snprintf(dir.sun_path, sizeof dir.sun_path, "%s", ruta.c_str());
  ASSERT_EQ(::bind(mudo, reinterpret_cast<sockaddr*>(&dir), sizeof dir), 0);
  ASSERT_EQ(::listen(mudo, 16), 0);

  const std::string esperado = R"(["llavero_no_disponible","llavero_no_disponible","llavero_no_disponible",)"
                               R"("llavero_no_disponible",null])";
  struct Caso {
    std::string bus;
    std::chrono::seconds limite;
  };
  for (const auto& c : {Caso{"unix:path=" + (t.ruta() / "no-existe").string(), std::chrono::seconds(2)},
                        Caso{"unix:path=" + ruta.string(), std::chrono::seconds(30)}}) {
    SCOPED_TRACE(c.bus);
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(en_hijo(c.bus, t.ruta()), esperado);
    // Four store calls, each cut at its deadline (3 s + the grace) at worst.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, c.limite);
  }
  ::close(mudo);
}
