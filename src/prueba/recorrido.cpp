/*
 * Runs one self-test step and turns its outcome into a result file and an exit status. The step
 * goes through the channel check, the preferences and the screen the page reports, and the first
 * failure ends it with its text. Only an accepted screen together with an offer lets the
 * "actualizar" step go on to install and restart. The result, or the failure, is then passed to
 * the function that saves it and picks the status.
 */
#include "prueba/recorrido.hpp"

#include <thread>

namespace fs = std::filesystem;
using nlohmann::json;

namespace vquira::prueba {

namespace {

// Equality alone is not enough: when the expected value came from the same file, a missing file
// compares null with null, which the object check rejects. The 64 characters are the length of a
// SHA-256 in hex.
bool preferencias_validas(const json& leidas, const json& esperadas) {
  if (leidas != esperadas || !leidas.is_object()) return false;
  const auto idioma = leidas.find("idioma");
  const auto tema = leidas.find("tema");
  const auto id = leidas.find("instalacion");
  return idioma != leidas.end() && *idioma == "es-ES" && tema != leidas.end() && *tema == "dark-default" &&
         id != leidas.end() && id->is_string() && id->get_ref<const std::string&>().size() == 64;
}

// The first screen the page reported, polling while the page loads on the main thread.
Pantalla esperar_pantalla(const Entorno& e) {
  // With the defaults, 300 readings 100 ms apart wait about 30 seconds. Run on the main thread,
  // this would block the very load it waits for.
  for (int i = 0; i < e.lecturas; ++i) {
    const Pantalla p = e.ui->leer();
    if (p != Pantalla::Ninguna) return p;
    std::this_thread::sleep_for(e.espera);
  }
  return Pantalla::Ninguna;
}

}  // namespace

Resultado<json> recorrer(const Entorno& e, const fs::path& carpeta, std::string_view paso) {
  if (e.endpoints.empty()) return Fallo{std::string(kCanalSinConfigurar)};
  const std::string& canal = e.endpoints.front();
  if (canal != e.canal_esperado) return Fallo{std::string(kCanalIncorrecto)};

  auto busqueda = e.buscar();
  if (auto* f = std::get_if<Fallo>(&busqueda)) return *f;
  const auto oferta = std::get<std::optional<actualizacion::Oferta>>(std::move(busqueda));

  auto leidas = preferencias(carpeta);
  if (auto* f = std::get_if<Fallo>(&leidas)) return *f;
  json esperadas;
  if (paso == "primer-uso") {
    // A first use needs a folder without preferences, so an earlier installation id is never
    // overwritten.
    if (!std::get<json>(leidas).is_null()) return Fallo{std::string(kCarpetaYaUsada)};
    esperadas = preferencias_nuevas(id_instalacion(carpeta));
    if (auto error = escribir_preferencias(carpeta, esperadas)) return Fallo{*error};
  } else if (paso == "actualizar" || paso == "reabrir") {
    esperadas = std::get<json>(std::move(leidas));
  } else {
    return Fallo{std::string(kPasoDesconocido)};
  }

  // Read again from disk, so that what is judged is the file and not the value just built in
  // memory.
  auto releidas = preferencias(carpeta);
  if (auto* f = std::get_if<Fallo>(&releidas)) return *f;
  const bool prefs_ok = preferencias_validas(std::get<json>(releidas), esperadas);

  const Pantalla pantalla = esperar_pantalla(e);
  // The update screen counts only when the check found an offer; without one, "ok" and
  // "sin_sesion" both come out false.
  const bool pantalla_ok =
      pantalla == Pantalla::Entrar || (pantalla == Pantalla::Actualizar && oferta.has_value());
  const char* nombre_pantalla = pantalla == Pantalla::Entrar       ? "entrar"
                                : pantalla == Pantalla::Actualizar ? "actualizar"
                                                                   : "sin_formulario";

  json resultado = {{"actualizacion_disponible", oferta ? json(oferta->version) : json(nullptr)},
                    {"canal", canal},
                    {"canal_consultado", true},
                    {"ok", prefs_ok && pantalla_ok},
                    {"pantalla", nombre_pantalla},
                    {"preferencias", esperadas},
                    {"sin_sesion", pantalla_ok},
                    {"version", e.version}};

  if (pantalla_ok && paso == "actualizar" && oferta) {
    const json inicio = {{"desde", e.version}, {"hacia", oferta->version}, {"preferencias", esperadas}};
    // Saved before installing, because the real restart ends this process and the result below
    // would then never be returned.
    if (auto error = guardar(carpeta, "actualizar-inicio", inicio)) return Fallo{*error};
    if (auto error = e.instalar(*oferta)) return Fallo{*error};
    e.reiniciar();
  }
  return resultado;
}

int terminar(const fs::path& carpeta, std::string_view paso, const Resultado<json>& r, std::FILE* errores) {
  const json valor =
      std::holds_alternative<json>(r) ? std::get<json>(r) : paso_fallido(std::get<Fallo>(r).texto);
  if (auto error = guardar(carpeta, paso, valor)) {
    std::fprintf(errores, "%s\n", error->c_str());
    return 1;
  }
  // Anything but a boolean true under "ok", a missing key included, gives status 1.
  const auto ok = valor.find("ok");
  return ok != valor.end() && *ok == true ? 0 : 1;
}

}  // namespace vquira::prueba
