// The application context: everything the host knows about itself, built in at compile time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/activos.hpp"

namespace vquira {

inline constexpr std::string_view kNombreProducto = "Velmo Quira";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kIdentificador = "com.lumar.velmoQuira";
inline constexpr std::string_view kNombrePaquete = "velmo-quira";

struct VentanaConfig {
  std::string etiqueta = "main";
  std::string pagina = "index.html";
  std::string titulo = std::string(kNombreProducto);
  int ancho = 1200, alto = 800;
  int ancho_minimo = 900, alto_minimo = 600;
  bool centrada = true;
};

// Origins the page talks to; they come from the build settings.
struct Origenes {
  std::string backend;     // https origin of the backend service
  std::string backend_ws;  // its secure WebSocket origin
  std::string plataforma;  // platform API
  std::string asistente;   // assistant service
  std::string web;         // platform web domain
};

struct ActualizacionConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

struct ContextoApp {
  std::vector<VentanaConfig> ventanas;
  Origenes origenes;
  ActualizacionConfig actualizacion;
  const TablaActivos* activos = nullptr;
  std::vector<std::string> hashes_scripts;  // CSP hashes of the host's own injected scripts
};

// Origin (scheme://host[:port]) of a URL; the text unchanged when it has no path.
std::string origen_de(std::string_view url);

Origenes origenes_de_ajustes();

// The content security policy text, with the injected scripts' hashes added to script-src.
std::string politica_contenido(const Origenes& o, const std::vector<std::string>& hashes_scripts);

// Origins of the host's command channel (the custom scheme and its local HTTP fallback).
inline constexpr std::string_view kOrigenesCanal = "vquira://ipc http://ipc.localhost";

ContextoApp construir_contexto();

}  // namespace vquira
