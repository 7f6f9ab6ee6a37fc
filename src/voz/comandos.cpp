#include "voz/comandos.hpp"

#include <future>
#include <memory>
#include <mutex>

#include "voz/transcribir.hpp"
#include "voz/wav.hpp"

namespace vquira::voz {

namespace {

using Resultado = std::optional<std::string>;

// A download asked for while one is running joins it: the caller waits for the same outcome instead
// of starting a second writer on the same temporary file.
class Bajadas {
 public:
  Resultado bajar(const std::function<Resultado()>& trabajo) {
    std::unique_lock lock(mutex_);
    if (en_curso_.valid()) {
      auto mismo = en_curso_;
      lock.unlock();
      return mismo.get();
    }
    std::promise<Resultado> promesa;
    en_curso_ = promesa.get_future().share();
    lock.unlock();
    Resultado r;
    try {
      r = trabajo();
    } catch (...) {
      r = "descarga_modelo";
    }
    lock.lock();
    en_curso_ = {};
    promesa.set_value(r);
    return r;
  }

 private:
  std::mutex mutex_;
  std::shared_future<Resultado> en_curso_;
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
               .manejador = [&rutas, &eventos, ajustes, bajadas](const Llamada&) {
                 const auto ruta = ruta_modelo(rutas);
                 if (ruta.index() != 0) return desde(ruta);
                 const auto error = bajadas->bajar([&] {
                   return bajar(
                       std::get<0>(ruta), *ajustes, [&](std::uint64_t recibidos, std::uint64_t total) {
                         eventos.emitir(kEventoAvance, Json{{"recibidos", recibidos}, {"total", total}});
                       });
                 });
                 return error ? Respuesta::fallo(*error) : Respuesta::exito();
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
                     auto r = transcribir(std::get<0>(ruta), *ajustes, s);
                     if (auto* error = std::get_if<std::string>(&r)) return Respuesta::fallo(*error);
                     return Respuesta::exito(std::move(std::get<Json>(r)));
                   }});
  return c;
}

}  // namespace vquira::voz
