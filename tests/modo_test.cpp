/*
 * Tests how the program decides that it runs in test mode, and with which folder and step. The
 * first tests feed made-up arguments and variables straight to the choosing functions; the folder
 * test then builds real directories and links on disk to see which ones are accepted. The last
 * test starts the built executable and checks that bad input ends it with status 1 and an exact
 * message on standard error.
 */
#include "lib/modo.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;
using vquira::modo::Entrada;

namespace {

struct CarpetaTemporal {
  fs::path ruta;
  CarpetaTemporal() {
    std::string plantilla = (fs::temp_directory_path() / "vquira-modo.XXXXXX").string();
    // mkdtemp fills in the X characters inside the buffer itself, so it needs a writable string
    // and not a literal.
    ruta = mkdtemp(plantilla.data());
  }
  ~CarpetaTemporal() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    fs::remove_all(ruta, ec);
  }
};

void tocar(const fs::path& p) {
  std::ofstream(p) << "x";
}

}  // namespace

TEST(Modo, ArgumentSearchAndModeChoice) {
  struct Caso {
    const char* nombre;
    Entrada entrada;
    bool prueba;
    std::optional<std::string> carpeta;
  };
  // Entrada takes the arguments, then the folder variable, then the step variable. An empty text
  // is not the same as none: an empty variable or an argument with nothing after "=" still turns
  // the mode on, with "" as the folder, which validar_carpeta refuses later.
  const std::vector<Caso> casos = {
      {"no inputs", {{"/bin/vq"}, {}, {}}, false, {}},
      {"variable wins over argument", {{"/bin/vq", "--velmo-quira-prueba=/b"}, "/a", {}}, true, "/a"},
      {"first matching argument wins",
       {{"/bin/vq", "x", "--velmo-quira-prueba=/uno", "--velmo-quira-prueba=/dos"}, {}, {}},
       true,
       "/uno"},
      {"empty variable selects the mode", {{"/bin/vq"}, "", {}}, true, ""},
      {"prefix must match exactly",
       {{"/bin/vq", "--Velmo-quira-prueba=/a", " --velmo-quira-prueba=/a"}, {}, {}},
       false,
       {}},
      {"program path is searched too", {{"--velmo-quira-prueba=/p"}, {}, {}}, true, "/p"},
      {"empty remainder", {{"/bin/vq", "--velmo-quira-prueba="}, {}, {}}, true, ""},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(vquira::modo::es_modo_prueba(c.entrada), c.prueba) << c.nombre;
    EXPECT_EQ(vquira::modo::carpeta_dada(c.entrada), c.carpeta) << c.nombre;
  }
}

TEST(Modo, StepChoice) {
  struct Caso {
    std::optional<std::string> variable;
    std::vector<std::string> argumentos;
    std::optional<std::string> esperado;
  };
  // With neither variable nor argument the step is "primer-uso". A value that is given but unknown
  // yields nothing instead of falling back: wrong case, a trailing space and an empty text are all
  // refused.
  const std::vector<Caso> casos = {
      {{}, {"vq"}, "primer-uso"},
      {"actualizar", {"vq", "--velmo-quira-paso=reabrir"}, "actualizar"},
      {{}, {"vq", "--velmo-quira-paso=reabrir", "--velmo-quira-paso=actualizar"}, "reabrir"},
      {"Primer-uso", {"vq"}, {}},
      {"primer-uso ", {"vq"}, {}},
      {"", {"vq"}, {}},
      {{}, {"vq", "--velmo-quira-paso="}, {}},
      // Not valid Unicode: counts as absent, so the argument decides.
      {std::string("re\xff"
                   "abrir"),
       {"vq", "--velmo-quira-paso=reabrir"},
       "reabrir"},
      {std::string("\xc0\xaf"), {"vq"}, "primer-uso"},
  };
  for (const auto& c : casos) {
    Entrada e{c.argumentos, "/x", c.variable};
    EXPECT_EQ(vquira::modo::elegir_paso(e), c.esperado) << c.variable.value_or("(none)");
  }
}

TEST(Modo, Utf8Validation) {
  EXPECT_TRUE(vquira::modo::es_utf8_valido("ñandú 测试 😀"));
  EXPECT_FALSE(vquira::modo::es_utf8_valido("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(vquira::modo::es_utf8_valido("\xe2\x82"));          // cut short
  EXPECT_FALSE(vquira::modo::es_utf8_valido("\xf4\x90\x80\x80"));  // past U+10FFFF
}

TEST(Modo, FolderValidation) {
  CarpetaTemporal t;
  const fs::path valida = t.ruta / "valida";
  fs::create_directories(valida / "datos");
  tocar(valida / ".velmo-quira-prueba");
  tocar(valida / "datos" / "preferencias.json");
  // Two ways to meet a link: "enlace" is itself a link to the valid folder and is refused, while
  // "padre-enlazado" only lies on the way to it and is resolved.
  fs::create_directory_symlink(valida, t.ruta / "enlace");
  fs::create_directory_symlink(t.ruta, t.ruta / "padre-enlazado");

  auto preparar = [&](const char* nombre) {
    fs::create_directories(t.ruta / nombre);
    return t.ruta / nombre;
  };
  const auto sin_marca = preparar("sin-marca");
  const auto marca_dir = preparar("marca-dir");
  // From here each folder breaks one rule: the marker must be a plain file, neither directory nor
  // link, "datos" may not be a link, and "preferencias.json" may not be a directory. A folder
  // without "datos" is still accepted.
  fs::create_directory(marca_dir / ".velmo-quira-prueba");
  const auto marca_enlace = preparar("marca-enlace");
  tocar(t.ruta / "marca-real");
  fs::create_symlink(t.ruta / "marca-real", marca_enlace / ".velmo-quira-prueba");
  const auto datos_enlace = preparar("datos-enlace");
  tocar(datos_enlace / ".velmo-quira-prueba");
  fs::create_directory_symlink(valida / "datos", datos_enlace / "datos");
  const auto prefs_dir = preparar("prefs-dir");
  tocar(prefs_dir / ".velmo-quira-prueba");
  fs::create_directories(prefs_dir / "datos" / "preferencias.json");
  const auto sin_datos = preparar("sin-datos");
  tocar(sin_datos / ".velmo-quira-prueba");

  struct Caso {
    std::optional<std::string> dada;
    std::optional<fs::path> esperada;
  };
  // Accepted folders come back in canonical form, so the expected path is resolved too; the
  // temporary directory may itself lie behind a link.
  const auto canonica = fs::canonical(valida);
  const std::vector<Caso> casos = {
      {{}, {}},
      {"", {}},
      {"relativa/carpeta", {}},
      {valida.string(), canonica},
      {(t.ruta / "enlace").string(), {}},
      {(t.ruta / "padre-enlazado" / "valida").string(), canonica},
      {(t.ruta / "valida" / ".." / "valida").string(), canonica},
      {sin_marca.string(), {}},
      {marca_dir.string(), {}},
      {marca_enlace.string(), {}},
      {datos_enlace.string(), {}},
      {prefs_dir.string(), {}},
      {sin_datos.string(), fs::canonical(sin_datos)},
      {(t.ruta / "no-existe").string(), {}},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(vquira::modo::validar_carpeta(c.dada), c.esperada) << c.dada.value_or("(none)");
  }
}

namespace {

struct Salida {
  // Exit status, or -1 if the pipe could not be made or the child did not exit normally.
  int estado;
  std::string error;
};

// Runs the real executable with a clean environment plus the given variables.
Salida ejecutar(std::vector<std::string> args, std::vector<std::string> entorno) {
  int tubo[2];
  if (pipe(tubo) != 0) return {-1, ""};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(tubo[1], 2);
    close(tubo[0]);
    std::vector<char*> argv{const_cast<char*>(VQUIRA_EXE)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Added before the pointers are gathered: growing the vector afterwards could move the strings
    // and leave envp pointing at freed memory.
    entorno.push_back("HOME=/nonexistent");
    std::vector<char*> envp;
    for (auto& e : entorno) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(VQUIRA_EXE, argv.data(), envp.data());
    // Reached only if execve fails. 127 differs from the 1 the cases expect, so a missing
    // executable cannot pass as a rejection.
    _exit(127);
  }
  // The parent must close its write end, or the read loop would never see the end of the output.
  close(tubo[1]);
  std::string error;
  std::array<char, 256> b;
  ssize_t n;
  while ((n = read(tubo[0], b.data(), b.size())) > 0) error.append(b.data(), static_cast<std::size_t>(n));
  close(tubo[0]);
  int st = 0;
  // Waiting comes after the pipe is drained; the other way round, a child blocked on a full pipe
  // would never exit.
  waitpid(pid, &st, 0);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, error};
}

}  // namespace

TEST(Modo, RealExecutableRejectsBadFoldersAndSteps) {
  CarpetaTemporal t;
  // The marker alone makes this folder valid, so the cases that name it get past the folder check
  // and fail on the step.
  tocar(t.ruta / ".velmo-quira-prueba");
  const std::string carpeta = t.ruta.string();
  struct Caso {
    std::vector<std::string> args, entorno;
    std::string error;
  };
  const std::vector<Caso> casos = {
      {{}, {"VELMO_QUIRA_PRUEBA="}, "Carpeta de prueba inválida\n"},
      {{"--velmo-quira-prueba=relativa"}, {}, "Carpeta de prueba inválida\n"},
      // The variable wins even when the argument names a valid folder.
      {{"--velmo-quira-prueba=" + carpeta},
       {"VELMO_QUIRA_PRUEBA=/no/existe"},
       "Carpeta de prueba inválida\n"},
      {{"--velmo-quira-prueba=" + carpeta},
       {"VELMO_QUIRA_PRUEBA_PASO=Primer-uso"},
       "Paso de prueba inválido\n"},
      {{"--velmo-quira-prueba=" + carpeta, "--velmo-quira-paso="}, {}, "Paso de prueba inválido\n"},
  };
  for (const auto& c : casos) {
    const auto s = ejecutar(c.args, c.entorno);
    EXPECT_EQ(s.estado, 1) << c.error;
    EXPECT_EQ(s.error, c.error);
  }
}
