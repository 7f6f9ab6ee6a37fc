// Shared by the device-service tests: calling commands through the real dispatcher, and temp folders.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "lib/comandos.hpp"

namespace vquira {
// Found by argument lookup, for EXPECT_EQ on replies.
inline bool operator==(const Respuesta& a, const Respuesta& b) {
  return a.ok == b.ok && a.valor == b.valor;
}
inline void PrintTo(const Respuesta& r, std::ostream* os) {
  *os << r.como_json().dump();
}
}  // namespace vquira

namespace vquira::prueba_dispositivo {

class EjecutorDirecto : public Ejecutor {
 public:
  void en_fondo(std::function<void()> t) override { t(); }
  void en_principal(std::function<void()> t) override { t(); }
};

// Calls `cmd` with `args` through a dispatcher built over `tabla`.
inline Respuesta llamar(const std::vector<Comando>& tabla, std::string_view cmd,
                        const Json& args = Json::object()) {
  EjecutorDirecto ej;
  Despachador d(tabla, ej);
  std::optional<Respuesta> r;
  d.despachar(cmd, args, [&](Respuesta x) { r = std::move(x); });
  EXPECT_TRUE(r.has_value());
  return r.value_or(Respuesta::fallo("sin respuesta"));
}

// Calls `cmd` with `cuerpo` as its raw body, as the page's POST to the host does.
inline Respuesta llamar_cuerpo(const std::vector<Comando>& tabla, std::string_view cmd,
                               std::vector<std::uint8_t> cuerpo) {
  EjecutorDirecto ej;
  Despachador d(tabla, ej);
  std::optional<Respuesta> r;
  d.despachar_cuerpo(cmd, std::move(cuerpo), [&](Respuesta x) { r = std::move(x); });
  EXPECT_TRUE(r.has_value());
  return r.value_or(Respuesta::fallo("sin respuesta"));
}

inline Respuesta fallo(const char* c) {
  return Respuesta::fallo(c);
}
inline bool operator==(const Respuesta& a, const Respuesta& b) {
  return a.ok == b.ok && a.valor == b.valor;
}
inline void PrintTo(const Respuesta& r, std::ostream* os) {
  *os << r.como_json().dump();
}

// Runs `f` and returns its result; a call still blocked after a generous minute ends the test process
// with a failure, since a thread stuck in a system call cannot be taken back.
template <typename F>
auto sin_colgarse(F f) -> decltype(f()) {
  auto futuro = std::async(std::launch::async, std::move(f));
  if (futuro.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    std::fputs("a call that must not block is still blocked after a minute\n", stderr);
    std::_Exit(1);
  }
  return futuro.get();
}

// A fresh folder, removed with everything in it.
class CarpetaTemporal {
 public:
  CarpetaTemporal() {
    std::string plantilla = (std::filesystem::temp_directory_path() / "vquira-prueba.XXXXXX").string();
    ruta_ = ::mkdtemp(plantilla.data());
  }
  ~CarpetaTemporal() {
    std::error_code ec;
    std::filesystem::remove_all(ruta_, ec);
  }
  const std::filesystem::path& ruta() const { return ruta_; }

 private:
  std::filesystem::path ruta_;
};

inline std::vector<std::uint8_t> leer_bytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

inline void escribir_bytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& b) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace vquira::prueba_dispositivo
