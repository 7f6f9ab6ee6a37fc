/*
 * Reads, replaces and deletes the session text held under one fixed service and account in the
 * secret store. Each command first asks whether the self-test is running and, if so, answers
 * without touching the store: reading finds nothing, deleting succeeds and saving is refused.
 */
#include "llavero/sesion.hpp"

#include <cstdlib>
#include <string>

#include "lib/modo.hpp"

namespace vquira::llavero {

using plataforma::Estado;

EnPrueba en_prueba_del_proceso(std::vector<std::string> argumentos) {
  // The environment is read again at each call, while the arguments are those given when the
  // function was made.
  return [argumentos = std::move(argumentos)] {
    if (std::getenv(std::string(modo::kVarCarpeta).c_str())) return true;
    return modo::argumento(argumentos, modo::kArgCarpeta).has_value();
  };
}

namespace {

constexpr const char* kNoDisponible = "llavero_no_disponible";
constexpr const char* kNoValida = "sesion_no_valida";

Respuesta leer(plataforma::Llavero& ll, const EnPrueba& en_prueba) {
  if (en_prueba()) return Respuesta::exito();
  const auto s = ll.buscar(kServicio, kCuentaSesion);
  // No stored session is a success without a value, so the page can tell being signed out from a
  // store that could not be reached.
  if (s.estado == Estado::NoEncontrado) return Respuesta::exito();
  if (s.estado != Estado::Ok) return Respuesta::fallo(kNoDisponible);
  std::string texto(s.datos.begin(), s.datos.end());
  if (!modo::es_utf8_valido(texto)) return Respuesta::fallo(kNoValida);
  return Respuesta::exito(std::move(texto));
}

Respuesta guardar(plataforma::Llavero& ll, const EnPrueba& en_prueba, const std::string& valor) {
  if (en_prueba()) return Respuesta::fallo("sin_cuentas_en_prueba");
  // The limit counts bytes, and exactly 65536 is accepted. It is tested before the delete below,
  // so an oversized value leaves the stored session in place.
  if (valor.size() > kSesionMaxima) return Respuesta::fallo(kNoValida);
  // Delete, then add: the old item's removal is not checked, the add decides.
  ll.borrar(kServicio, kCuentaSesion);
  const auto* p = reinterpret_cast<const std::uint8_t*>(valor.data());
  if (ll.agregar(kServicio, kCuentaSesion, {p, valor.size()}) != Estado::Ok) {
    return Respuesta::fallo(kNoDisponible);
  }
  return Respuesta::exito();
}

Respuesta borrar(plataforma::Llavero& ll, const EnPrueba& en_prueba) {
  if (en_prueba()) return Respuesta::exito();
  // Only Fallo is an error; an item that was already missing counts as deleted, so the command can
  // be repeated.
  if (ll.borrar(kServicio, kCuentaSesion) == Estado::Fallo) return Respuesta::fallo(kNoDisponible);
  return Respuesta::exito();
}

}  // namespace

// The handlers hold the store by reference, so it must outlive the commands; each has its own copy
// of en_prueba.
std::vector<Comando> comandos_sesion(plataforma::Llavero& ll, EnPrueba en_prueba) {
  std::vector<Comando> c;
  c.push_back({.nombre = "vquira_sesion_leer",
               .manejador = [&ll, en_prueba](const Llamada&) { return leer(ll, en_prueba); }});
  c.push_back({.nombre = "vquira_sesion_guardar",
               .argumentos = {{"value", TipoArgumento::Texto}},
               .manejador = [&ll, en_prueba](const Llamada& l) {
                 return guardar(ll, en_prueba, l.args["value"].get_ref<const std::string&>());
               }});
  c.push_back({.nombre = "vquira_sesion_borrar",
               .manejador = [&ll, en_prueba](const Llamada&) { return borrar(ll, en_prueba); }});
  return c;
}

}  // namespace vquira::llavero
