#include "voz/comandos.hpp"

#include <memory>
#include <mutex>
#include <vector>

#include "voz/transcribir.hpp"
#include "voz/wav.hpp"

namespace vquira::voz {

namespace {

// A download asked for while one is running joins it: the caller gets the same outcome instead of
// starting a second writer on the same temporary file, and no worker is held just to wait for it.
class Bajadas {
 public:
  // True when a download runs already: `responder` will get its outcome. Otherwise the caller is the
  // one that runs it and must call `terminar`.
  bool unirse(Responder& responder) {
    std::lock_guard l(mutex_);
    if (en_curso_) {
      esperando_.push_back(std::move(responder));
      return true;
    }
    en_curso_ = true;
    return false;
  }

  void terminar(const Respuesta& r) {
    std::vector<Responder> esperando;
    {
      std::lock_guard l(mutex_);
      esperando.swap(esperando_);
      en_curso_ = false;
    }
    for (auto& e : esperando) e(r);
  }

 private:
  std::mutex mutex_;
  bool en_curso_ = false;
  std::vector<Responder> esperando_;
};

Respuesta desde(const std::variant<std::filesystem::path, std::string>& ruta) {
  return Respuesta::fallo(std::get<std::string>(ruta));
}

}  // namespace

std::vector<Comando> comandos(const plataforma::Rutas& rutas, shell::Eventos& eventos, AjustesModelo a) {
  auto ajustes = std::make_shared<const AjustesModelo>(std::move(a));
  auto bajadas = std::make_shared<Bajadas>();
  std::vector<Comando> c;

  c.push_back({.nombre = "vquira_modelo_estado", .manejador = [&rutas, ajustes](const Llamada&) {
                 const auto ruta = ruta_modelo(rutas);
                 if (ruta.index() != 0) return desde(ruta);
                 return Respuesta::exito(verificar(std::get<0>(ruta), *ajustes));
               }});

  c.push_back({.nombre = "vquira_modelo_bajar",
               .ejecucion = Ejecucion::Asincrona,
               .codigo_abrupto = "descarga_modelo",
               .unirse = [bajadas](const Llamada&, Responder& r) { return bajadas->unirse(r); },
               .manejador =
                   [&rutas, &eventos, ajustes, bajadas](const Llamada& l) {
                     Respuesta r = Respuesta::fallo("descarga_modelo");
                     try {
                       const auto ruta = ruta_modelo(rutas);
                       if (ruta.index() != 0) {
                         r = desde(ruta);
                       } else {
                         const auto avance = [&](std::uint64_t recibidos, std::uint64_t total) {
                           eventos.emitir(kEventoAvance, Json{{"recibidos", recibidos}, {"total", total}});
                         };
                         const auto error = bajar(std::get<0>(ruta), *ajustes, avance, l.parar);
                         r = error ? Respuesta::fallo(*error) : Respuesta::exito();
                       }
                     } catch (...) {  // those who joined are answered whatever happened
                     }
                     bajadas->terminar(r);
                     return r;
                   }});

  c.push_back({.nombre = "vquira_transcribir",
               .ejecucion = Ejecucion::Asincrona,
               .acepta_cuerpo = true,
               .codigo_abrupto = "transcripcion",
               // Runs on the main thread before the work is scheduled: a bad body never takes a worker.
               .validar = [](const Llamada& l) -> std::optional<Respuesta> {
                 if (!l.con_cuerpo || !comprobar_wav(l.cuerpo)) return Respuesta::fallo("audio_invalido");
                 return std::nullopt;
               },
               .manejador =
                   [&rutas, ajustes](const Llamada& l) {
                     const auto datos = comprobar_wav(l.cuerpo);
                     if (!l.con_cuerpo || !datos) return Respuesta::fallo("audio_invalido");
                     const auto s = muestras(std::span(l.cuerpo).subspan(datos->inicio, datos->bytes));
                     const auto ruta = ruta_modelo(rutas);
                     if (ruta.index() != 0) return desde(ruta);
                     auto r = transcribir(std::get<0>(ruta), *ajustes, s, l.parar);
                     if (auto* error = std::get_if<std::string>(&r)) return Respuesta::fallo(*error);
                     return Respuesta::exito(std::move(std::get<Json>(r)));
                   }});
  return c;
}

}  // namespace vquira::voz
