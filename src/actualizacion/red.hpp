// One HTTP GET for the update service: bounded in size and time, stoppable, and streamed to the caller
// chunk by chunk once the status and the announced length are known.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace vquira::actualizacion {

using Cabeceras = std::vector<std::pair<std::string, std::string>>;

struct PedidoHttp {
  std::string url;
  Cabeceras cabeceras;
  std::chrono::milliseconds plazo{0};               // the whole request; 0 = none
  std::chrono::seconds plazo_estancada{30};         // no byte for this long ends the request
  std::uint64_t maximo = 1u << 20;                  // a longer body ends the request
  bool permitir_http = false;                       // plain http (the local backend only)
  std::string accept = "application/octet-stream";  // unless the caller's headers set their own
  std::stop_token parar;
};

struct RespuestaHttp {
  long estado = 0;
  std::vector<std::uint8_t> cuerpo;
  std::optional<std::string> error;  // the transfer failed (status aside)
};

struct Oyentes {
  // Once, before the first chunk (or at the end of an empty body), for a success status only.
  std::function<void(std::optional<std::uint64_t> longitud)> al_empezar;
  std::function<void(std::size_t trozo)> al_recibir;
};

RespuestaHttp obtener(const PedidoHttp& pedido, const Oyentes& oyentes = {});

}  // namespace vquira::actualizacion
