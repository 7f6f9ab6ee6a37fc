// What the speech tests share: a scratch data folder, recorded events, direct dispatch and digests.
#pragma once

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lib/comandos.hpp"
#include "lib/contexto.hpp"
#include "platform/rutas.hpp"
#include "shell/eventos.hpp"
#include "shell/trabajadores.hpp"
#include "voz/comandos.hpp"

namespace vquira::voz::prueba {

namespace fs = std::filesystem;

// Both kinds of job run at once on the caller's thread, so whatever they do, replies included, is
// done before the scheduling call returns.
class EjecutorDirecto : public Ejecutor {
 public:
  void en_fondo(std::function<void()> t) override { t(); }
  void en_principal(std::function<void()> t) override { t(); }
};

// The shell's arrangement: two workers; replies are taken on whichever thread gives them.
class EjecutorHilos : public Ejecutor {
 public:
  void en_fondo(std::function<void()> t) override { pool_.lanzar(std::move(t)); }
  void en_principal(std::function<void()> t) override { t(); }
  // Passes on the pool's own stop token, so a job that watches it sees the pool's stop request.
  std::stop_token parada() const override { return pool_.parada(); }

 private:
  shell::Trabajadores pool_{2};
};

// A call whose reply comes later.
inline std::future<Respuesta> pedir(const Despachador& d, const std::string& cmd,
                                    std::optional<std::vector<std::uint8_t>> cuerpo = std::nullopt) {
  // The promise is shared because std::function needs a copyable callable and a promise can only
  // be moved. It can be fulfilled once; a second reply would throw.
  auto promesa = std::make_shared<std::promise<Respuesta>>();
  auto futuro = promesa->get_future();
  auto responder = [promesa](Respuesta r) { promesa->set_value(std::move(r)); };
  if (cuerpo) {
    d.despachar_cuerpo(cmd, std::move(*cuerpo), responder);
  } else {
    d.despachar(cmd, Json::object(), responder);
  }
  return futuro;
}

// The reply; a reply still missing after a generous minute fails the test process at once.
inline Respuesta esperar(std::future<Respuesta>& f) {
  if (f.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    std::fputs("no reply after a minute\n", stderr);
    // Leaves without running destructors, so a stuck worker thread cannot block the exit.
    std::_Exit(1);
  }
  return f.get();
}

// Recording takes the lock because events may come from worker threads. The list itself is public
// and read without it, so look at it only once the work has ended.
class EventosGrabados : public shell::Eventos {
 public:
  void emitir(std::string evento, Json payload) override {
    std::lock_guard l(m_);
    vistos.emplace_back(std::move(evento), std::move(payload));
  }
  std::vector<std::pair<std::string, Json>> vistos;

 private:
  std::mutex m_;
};

// Gives the digest as 64 lower-case hex digits, high half of each byte first: 0xAF becomes "af".
inline std::string sha256(const std::string& datos) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(datos.data(), datos.size(), d, &n, EVP_sha256(), nullptr);
  std::string s;
  for (unsigned int i = 0; i < n; ++i) s += "0123456789abcdef"[d[i] >> 4], s += "0123456789abcdef"[d[i] & 15];
  return s;
}

// A file that cannot be opened reads as an empty string.
inline std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Replaces any earlier file. The temporary stream closes at the end of its statement, so the data
// is written out before the function returns.
inline void escribir(const fs::path& p, const std::string& datos) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << datos;
}

// The same seed gives the same bytes on every run, as the generator's sequence is fixed by the
// standard.
inline std::string azar(std::size_t n, unsigned semilla = 7) {
  std::mt19937 g(semilla);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(g());
  return s;
}

// A fresh application data folder and the commands built on it.
struct Carpeta {
  fs::path raiz;
  plataforma::RutasFijas rutas;
  EventosGrabados eventos;
  EjecutorDirecto ejecutor;

  Carpeta() {
    // The process id and a random number keep folders apart, both between test processes and
    // within one.
    raiz = fs::temp_directory_path() /
           ("vquira-voz-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    fs::create_directories(raiz);
    rutas.datos = raiz;
  }
  ~Carpeta() {
    // With an error code the removal reports failure without throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(raiz, ec);
  }
  // Worked out anew on each call, so a test may point the data folder elsewhere after
  // construction.
  fs::path app() const { return *rutas.datos / std::string(kIdentificador); }
  fs::path modelo() const { return app() / kArchivoModelo; }

  // The callback writes to a local variable, so the reply must come before the dispatch returns.
  // Use this with an executor that runs jobs inline; for worker threads there is `pedir`.
  Respuesta llamar(const Despachador& d, const std::string& cmd) {
    std::optional<Respuesta> r;
    d.despachar(cmd, Json::object(), [&](Respuesta x) { r = std::move(x); });
    return r.value_or(Respuesta::fallo("sin respuesta"));
  }
  Respuesta llamar(const Despachador& d, const std::string& cmd, std::vector<std::uint8_t> cuerpo) {
    std::optional<Respuesta> r;
    d.despachar_cuerpo(cmd, std::move(cuerpo), [&](Respuesta x) { r = std::move(x); });
    return r.value_or(Respuesta::fallo("sin respuesta"));
  }
};

}  // namespace vquira::voz::prueba
