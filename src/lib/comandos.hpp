// The page-to-host command protocol: command descriptions, argument extraction and dispatch.
// Nothing here knows about GTK: the shell hands calls in and replies out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vquira {

using Json = nlohmann::json;

// A reply: success with one JSON value, or failure with one JSON value (a code text for our commands,
// the shell's own message for rejected calls).
struct Respuesta {
  bool ok = true;
  Json valor;

  static Respuesta exito(Json v = nullptr) { return {true, std::move(v)}; }
  static Respuesta fallo(std::string codigo) { return {false, Json(std::move(codigo))}; }
  Json como_json() const { return Json{{"ok", ok}, {"valor", valor}}; }
};

enum class TipoArgumento {
  Texto,       // a JSON string
  Entero,      // a JSON integer
  Objeto,      // any JSON object
  Cualquiera,  // any JSON value that is present
  Bytes,       // a JSON array of integers 0..255, handed to the handler as bytes
};

struct Argumento {
  std::string nombre;
  TipoArgumento tipo;
};

// What a handler receives: the declared arguments (already checked) or the raw body.
struct Llamada {
  Json args = Json::object();
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> bytes;
  std::vector<std::uint8_t> cuerpo;
  bool con_cuerpo = false;
  // Asked to stop when the program ends; long work watches it and gives up.
  std::stop_token parar;
};

using Responder = std::function<void(Respuesta)>;

enum class Ejecucion { EnLinea, Asincrona };

struct Comando {
  std::string nombre;
  std::vector<Argumento> argumentos;
  Ejecucion ejecucion = Ejecucion::EnLinea;
  bool acepta_cuerpo = false;  // the call may carry raw bytes instead of an argument object
  std::string codigo_abrupto;  // asynchronous commands: the reply when the work ends abnormally
  // Optional check run on the calling thread before any work is scheduled; a reply ends the call.
  std::function<std::optional<Respuesta>(const Llamada&)> validar;
  // Asynchronous commands: run on the calling thread after `validar`. Returning true means it kept the
  // responder to answer later with the outcome of work already running, so no worker is taken just to
  // wait. The responder it keeps may be called from any thread, once.
  std::function<bool(const Llamada&, Responder&)> unirse;
  std::function<Respuesta(const Llamada&)> manejador;
};

// Where work runs. The shell's implementation posts to a worker pool and back to the main loop;
// tests use an inline one.
class Ejecutor {
 public:
  virtual ~Ejecutor() = default;
  virtual void en_fondo(std::function<void()> trabajo) = 0;
  virtual void en_principal(std::function<void()> trabajo) = 0;
  // Stopped when the program ends (never, unless an implementation says otherwise).
  virtual std::stop_token parada() const { return {}; }
};

class Despachador {
 public:
  Despachador(std::vector<Comando> tabla, Ejecutor& ejecutor);

  // Runs a call given as an argument object (or nothing, which counts as an empty object).
  void despachar(std::string_view nombre, const Json& args, Responder responder) const;
  // Runs a call that carries raw bytes.
  void despachar_cuerpo(std::string_view nombre, std::vector<std::uint8_t> cuerpo, Responder responder) const;

  // A message from the page: one JSON text {"cmd": name, "args": {...}}.
  void despachar_mensaje(std::string_view mensaje, Responder responder) const;

  bool conoce(std::string_view nombre) const { return tabla_.find(nombre) != tabla_.end(); }

  static constexpr std::size_t kMensajeMaximo = 256u << 20;

 private:
  void ejecutar(const Comando& c, Llamada llamada, Responder responder) const;

  std::map<std::string, Comando, std::less<>> tabla_;
  Ejecutor& ejecutor_;
};

// The shell's own rejection texts.
std::string rechazo_desconocido(std::string_view nombre);
std::string rechazo_argumento(std::string_view argumento, std::string_view comando, std::string_view motivo);

// Checks and extracts the declared arguments; on failure returns the rejection text.
std::optional<std::string> extraer_argumentos(const Comando& c, const Json& args, Llamada& llamada);

}  // namespace vquira
