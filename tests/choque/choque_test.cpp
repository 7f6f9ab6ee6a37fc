// The host killed outright while it writes cache snapshots: the next start always reads a whole snapshot,
// never an unreadable file, and never one older than the last write that was reported saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "../apoyo_dispositivo.hpp"

extern char** environ;

namespace {

using vquira::prueba_dispositivo::CarpetaTemporal;

// The writer's process with its standard output on a pipe.
class Escritor {
 public:
  explicit Escritor(const std::string& carpeta) {
    int tubo[2];
    EXPECT_EQ(::pipe(tubo), 0);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&acciones, tubo[0]);
    std::string programa = VQUIRA_CACHE_ESCRITOR;
    char* argv[] = {programa.data(), const_cast<char*>(carpeta.c_str()), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, programa.c_str(), &acciones, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&acciones);
    ::close(tubo[1]);
    salida_ = ::fdopen(tubo[0], "r");
  }
  ~Escritor() {
    matar();
    if (salida_) std::fclose(salida_);
  }
  // The next number reported saved; 0 once the output ended.
  long long siguiente() {
    long long n = 0;
    return salida_ && std::fscanf(salida_, "%lld", &n) == 1 ? n : 0;
  }
  void matar() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int estado = 0;
    ::waitpid(pid_, &estado, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* salida_ = nullptr;
};

std::string leer(const std::string& carpeta) {
  const std::string orden = std::string(VQUIRA_CACHE_ESCRITOR) + " '" + carpeta + "' leer";
  FILE* p = ::popen(orden.c_str(), "r");
  std::string salida;
  char trozo[256];
  while (p && std::fgets(trozo, sizeof trozo, p)) salida += trozo;
  if (p) ::pclose(p);
  while (!salida.empty() && salida.back() == '\n') salida.pop_back();
  return salida;
}

}  // namespace

TEST(ChoqueCache, AKillDuringWritesLeavesTheLastSavedSnapshotOrTheOneInFlight) {
  CarpetaTemporal tmp;
  const unsigned semilla = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(semilla));
  std::mt19937 azar(semilla);
  for (int ronda = 0; ronda < 25; ++ronda) {
    SCOPED_TRACE("round " + std::to_string(ronda));
    long long guardado = 0;
    {
      Escritor escritor(tmp.ruta().string());
      // A few writes reported saved, then a kill a random moment later: before, during or after the next.
      const int antes = 1 + static_cast<int>(azar() % 4);
      for (int i = 0; i < antes; ++i) guardado = escritor.siguiente();
      ASSERT_GT(guardado, 0) << "the writer stopped before saving";
      std::this_thread::sleep_for(std::chrono::microseconds(azar() % 20000));
      escritor.matar();
      // Saves reported before the kill and still in the pipe count too.
      for (long long n; (n = escritor.siguiente()) > 0;) guardado = n;
    }
    const std::string leido = leer(tmp.ruta().string());
    EXPECT_TRUE(leido == std::to_string(guardado) || leido == std::to_string(guardado + 1))
        << "last reported saved " << guardado << ", read back " << leido;
  }
}
