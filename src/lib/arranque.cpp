#include "lib/arranque.hpp"

#include <gtk/gtk.h>
#include <pthread.h>
#include <spawn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "desanclaje/desanclaje.hpp"
#include "lib/ajustes.hpp"
#include "lib/contexto.hpp"
#include "lib/modo.hpp"
#include "lib/tabla.hpp"
#include "prueba/recorrido.hpp"
#include "shell/dibujo.hpp"
#include "shell/ventana.hpp"

namespace vquira {

namespace {

constexpr std::size_t kPilaContexto = 8u * 1024u * 1024u;

// Test builds can hand the addresses to open to a tool of the test's own instead of the desktop's.
plataforma::Abridor& abridor_del_proceso() {
  if constexpr (ajustes::kAutomatizacion) {
    if (const char* h = std::getenv("VQUIRA_PRUEBA_ABRIDOR"); h && *h == '/') {
      static const auto propio = plataforma::abridor_de_programa(h);
      return *propio;
    }
  }
  return plataforma::abridor_del_sistema();
}

// The update service's settings: the build's, with the running program's folder seen now (an update
// replaces that folder, and a restart starts the program found there). Test builds may point it at a
// feed and key of the test's own; other builds never look.
actualizacion::AjustesServicio ajustes_actualizacion(const std::optional<std::filesystem::path>& programa) {
  actualizacion::AjustesServicio a{.endpoint = ajustes::kActualizacionUrl,
                                   .clave = ajustes::kActualizacionClave,
                                   .version = std::string(kVersion)};
  if (programa) a.instalacion = programa->parent_path();
  if constexpr (ajustes::kAutomatizacion) {
    if (const char* url = std::getenv("VQUIRA_PRUEBA_ACTUALIZACION_URL")) a.endpoint = url;
    if (const char* clave = std::getenv("VQUIRA_PRUEBA_ACTUALIZACION_CLAVE")) a.clave = clave;
  }
  return a;
}

struct Construccion {
  std::optional<ContextoApp> contexto;
  bool fallo = false;
};

void* construir(void* p) {
  auto* c = static_cast<Construccion*>(p);
  try {
    c->contexto = construir_contexto();
  } catch (...) {
    c->fallo = true;
  }
  return nullptr;
}

// The context is built on a thread of its own with an 8 MiB stack, whatever the main thread has.
std::optional<int> construir_en_hilo(Construccion& c) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kPilaContexto);
  pthread_t hilo;
  const int err = pthread_create(&hilo, &attr, construir, &c);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return 101;
  }
  pthread_setname_np(hilo, "vquira-contexto");
  pthread_join(hilo, nullptr);
  if (c.fallo || !c.contexto) {
    std::fputs("el contexto de la aplicación generado falló durante su creación\n", stderr);
    return 101;
  }
  return std::nullopt;
}

int fallo_irrecuperable(const char* mensaje, const std::string& detalle) {
  std::fprintf(stderr, "%s: %s\n", mensaje, detalle.c_str());
  return 101;
}

int modo_normal(ContextoApp contexto, const modo::Entrada& entrada) {
  // A copy started from a quarantined location hands over to a repaired one (never on Linux).
  auto& desanclaje = plataforma::desanclaje_del_sistema();
  if (desanclaje::arreglar_si_hace_falta(desanclaje)) return 0;
  shell::preparar_dibujo(shell::elegir_dibujo(shell::entorno_dibujo()));
  if (!gtk_init_check(nullptr, nullptr)) {
    return fallo_irrecuperable("Velmo Quira no pudo iniciar", "no hay una pantalla disponible");
  }
  const auto ventanas = contexto.ventanas;
  shell::Shell shell(std::move(contexto));
  shell.fijar_argumentos(entrada.argumentos);
  const auto programa = plataforma::rutas_del_sistema().ejecutable();
  if (programa) shell.fijar_programa(*programa);
  Servicios servicios{.eventos = shell,
                      .canales = shell,
                      .recursos = shell.recursos(),
                      .actualizacion = std::make_shared<const actualizacion::ServicioActualizacion>(
                          ajustes_actualizacion(programa)),
                      .abridor = abridor_del_proceso(),
                      .en_prueba = llavero::en_prueba_del_proceso(entrada.argumentos)};
  shell.instalar(comandos_normales(servicios));
  for (const auto& v : ventanas) {
    if (auto error = shell.crear_ventana(v, {.pagina = v.pagina})) {
      return fallo_irrecuperable("Velmo Quira no pudo iniciar", *error);
    }
  }
  return shell.correr();
}

// A whole number from a test build's environment, or the default.
int numero_de_prueba(const char* variable, int por_defecto) {
  if constexpr (ajustes::kAutomatizacion) {
    if (const char* v = std::getenv(variable)) return std::atoi(v);
  }
  return por_defecto;
}

// The step's outside world: the context's channel, the update service and the page's screen.
prueba::Entorno entorno_prueba(const ContextoApp& contexto, const prueba::Ui& ui,
                               std::shared_ptr<const actualizacion::ServicioActualizacion> servicio,
                               std::function<void()> reiniciar) {
  prueba::Entorno e{.version = servicio->ajustes().version,
                    .endpoints = contexto.actualizacion.endpoints,
                    .canal_esperado = ajustes::kActualizacionUrl};
  if constexpr (ajustes::kAutomatizacion) {
    // Test builds may pretend to have been built for another feed.
    if (const char* canal = std::getenv("VQUIRA_PRUEBA_CANAL")) e.canal_esperado = canal;
  }
  e.buscar = [servicio]() -> prueba::Resultado<std::optional<actualizacion::Oferta>> {
    auto d = servicio->buscar(std::chrono::seconds(15), {});
    if (auto* f = std::get_if<actualizacion::Fallo>(&d)) return prueba::Fallo{f->texto};
    if (auto* o = std::get_if<actualizacion::Oferta>(&d)) return std::optional(std::move(*o));
    return std::optional<actualizacion::Oferta>();
  };
  e.ui = &ui;
  e.lecturas = numero_de_prueba("VQUIRA_PRUEBA_LECTURAS", e.lecturas);
  e.instalar = [servicio](const actualizacion::Oferta& oferta) -> std::optional<std::string> {
    // No progress reporting: nobody watches a self-test.
    auto bytes = servicio->bajar(oferta, [](const nlohmann::json&) {}, {});
    if (auto* f = std::get_if<actualizacion::Fallo>(&bytes)) return f->texto;
    return servicio->instalar(std::get<std::vector<std::uint8_t>>(bytes));
  };
  e.reiniciar = std::move(reiniciar);
  return e;
}

// Installed self-test: a hidden window keeping no web data, and the step run on a worker while the
// page loads; the process ends with the step's status once its result is written.
int modo_prueba(ContextoApp contexto, const modo::Entrada& entrada, const std::filesystem::path& carpeta,
                const std::string& paso) {
  shell::preparar_dibujo(shell::elegir_dibujo(shell::entorno_dibujo()));
  if (!gtk_init_check(nullptr, nullptr)) {
    return fallo_irrecuperable("Velmo Quira no pudo iniciar", "no hay una pantalla disponible");
  }
  prueba::Ui ui;
  std::atomic<int> estado{1};
  std::atomic<bool> reiniciado{false};
  const auto ventanas = contexto.ventanas;
  const auto programa = plataforma::rutas_del_sistema().ejecutable();
  auto servicio =
      std::make_shared<const actualizacion::ServicioActualizacion>(ajustes_actualizacion(programa));
  auto entorno = entorno_prueba(contexto, ui, servicio, [&] {
    // The installed (new) program runs the same step again and writes the final result.
    if (!programa) return;
    std::vector<std::string> argumentos = entrada.argumentos;
    std::vector<char*> argv;
    for (auto& a : argumentos) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, programa->c_str(), nullptr, nullptr, argv.data(), environ) == 0) {
      reiniciado = true;
      estado = 0;
    }
  });
  shell::Shell shell(std::move(contexto));
  shell.fijar_argumentos(entrada.argumentos);
  if (programa) shell.fijar_programa(*programa);
  Servicios servicios{.eventos = shell,
                      .canales = shell,
                      .recursos = shell.recursos(),
                      .actualizacion = servicio,
                      .abridor = abridor_del_proceso(),
                      .en_prueba = llavero::en_prueba_del_proceso(entrada.argumentos)};
  shell.instalar(comandos_prueba(servicios, ui));
  if (ventanas.empty())
    return fallo_irrecuperable("Velmo Quira no pudo iniciar", "no hay ventanas configuradas");
  const auto& v = ventanas.front();
  if (auto error = shell.crear_ventana(
          v, {.pagina = v.pagina + "?velmo-quira-prueba=1", .visible = false, .incognito = true})) {
    return fallo_irrecuperable("Velmo Quira no pudo iniciar", *error);
  }
  shell.en_fondo([&] {
    const auto r = prueba::recorrer(entorno, carpeta, paso);
    if (!reiniciado) estado = prueba::terminar(carpeta, paso, r, stderr);
    shell.en_principal([] { gtk_main_quit(); });
  });
  shell.correr();
  return estado;
}

}  // namespace

int run(int argc, char** argv) {
  Construccion c;
  if (auto estado = construir_en_hilo(c)) return *estado;

  const auto entrada = modo::leer_proceso(argc, argv);
  if (!modo::es_modo_prueba(entrada)) return modo_normal(std::move(*c.contexto), entrada);

  // Installed self-test: the folder and the step are checked before anything is touched.
  const auto carpeta = modo::validar_carpeta(modo::carpeta_dada(entrada));
  if (!carpeta) {
    std::fputs("Carpeta de prueba inválida\n", stderr);
    return 1;
  }
  const auto paso = modo::elegir_paso(entrada);
  if (!paso) {
    std::fputs("Paso de prueba inválido\n", stderr);
    return 1;
  }
  return modo_prueba(std::move(*c.contexto), entrada, *carpeta, *paso);
}

}  // namespace vquira
