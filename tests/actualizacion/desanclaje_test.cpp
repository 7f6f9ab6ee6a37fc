// Translocation repair and replaceability against a fake platform, and the Linux platform's answers.
#include "desanclaje/desanclaje.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../apoyo_dispositivo.hpp"

using namespace vquira;
using plataforma::Cuarentena;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A macOS-like system: bundles are the first ".app" folder above the executable.
class PlataformaFalsa final : public plataforma::Desanclaje {
 public:
  // The defaults describe an installed, untranslocated copy on a system where each operation
  // succeeds, so a case changes just the fields it is about.
  std::optional<fs::path> exe = "/Applications/Velmo Quira.app/Contents/MacOS/velmo-quira";
  std::optional<Reloj::time_point> marca;  // the marker's modification time, when present
  std::optional<std::string> origen = "/Users/ana/Downloads/Velmo Quira.app";
  Cuarentena cuarentena = Cuarentena::quitada;
  std::optional<int> estado_open = 0;
  std::map<fs::path, mode_t> modos;
  // The clock stands still unless a test moves it, which makes marker ages exact to the second.
  Reloj::time_point reloj = Reloj::time_point(1000000s);

  // Records the three calls that change something (marker, quarantine, open) in the order they
  // arrive. Queries leave no trace, so comparing this list checks both what was done and in which
  // order.
  mutable std::vector<std::string> pasos;

  std::optional<fs::path> ejecutable() const override { return exe; }
  std::optional<fs::path> paquete(const fs::path& e) const override {
    // Climbs one folder at a time: from .../Velmo Quira.app/Contents/MacOS/velmo-quira it tries
    // MacOS, then Contents, then the .app folder and returns that. The condition ends the walk at
    // "/", whose parent is "/" again and would loop forever.
    for (auto p = e.parent_path(); p.has_relative_path(); p = p.parent_path()) {
      if (p.extension() == ".app") return p;
    }
    return std::nullopt;
  }
  fs::path temporal() const override { return "/private/tmp"; }
  Reloj::time_point ahora() const override { return reloj; }
  std::optional<Reloj::time_point> modificado(const fs::path& p) const override {
    // Pins the marker's place: a fixed name directly inside temporal().
    EXPECT_EQ(p, "/private/tmp/velmo-quira-desanclaje");
    return marca;
  }
  bool escribir(const fs::path&, const std::string& c) override {
    pasos.push_back("marca " + c);
    // The marker's time becomes the fake clock's time, so a second repair on the same object sees
    // the marker the first one left.
    marca = reloj;
    return true;
  }
  std::optional<std::string> origen_montaje(const fs::path&) const override { return origen; }
  Cuarentena quitar_cuarentena(const fs::path& p) override {
    pasos.push_back("cuarentena " + p.string());
    return cuarentena;
  }
  std::optional<int> abrir_nueva_instancia(const fs::path& p) override {
    pasos.push_back("open -n " + p.string());
    return estado_open;
  }
  // A path missing from modos answers nothing, which stands for a folder whose mode cannot be
  // read.
  std::optional<mode_t> modo(const fs::path& p) const override {
    const auto it = modos.find(p);
    if (it == modos.end()) return std::nullopt;
    return it->second;
  }
};

const char* kTraslocado =
    "/private/var/folders/x/T/AppTranslocation/1234/d/Velmo Quira.app/Contents/MacOS/velmo-quira";

}  // namespace

TEST(Desanclaje, TranslocatedPaths) {
  EXPECT_TRUE(desanclaje::traslocado(kTraslocado));
  EXPECT_TRUE(desanclaje::traslocado("/x/\xff/AppTranslocation/y"));  // invalid UTF-8 around it
  // The folder name is matched with its exact case, and the next check shows that something must
  // follow it: a path ending in AppTranslocation does not count.
  EXPECT_FALSE(desanclaje::traslocado("/x/apptranslocation/y"));
  EXPECT_FALSE(desanclaje::traslocado("/x/AppTranslocation"));
  EXPECT_FALSE(desanclaje::traslocado("/Applications/Velmo Quira.app/Contents/MacOS/velmo-quira"));
}

TEST(Desanclaje, RepairAtStart) {
  struct Caso {
    const char* que;
    std::function<void(PlataformaFalsa&)> preparar;
    bool relanza;
    std::vector<std::string> pasos;
  };
  const std::string origen = "/Users/ana/Downloads/Velmo Quira.app";
  // The full repair in its required order. The marker goes first, so a relaunched copy finds it
  // already there, and the quarantine mark is removed before the new instance is opened.
  const std::vector<std::string> completo = {"marca 1", "cuarentena " + origen, "open -n " + origen};
  const std::vector<Caso> casos = {
      {"not translocated: nothing, not even a marker", [](PlataformaFalsa&) {}, false, {}},
      {"no executable path", [](PlataformaFalsa& p) { p.exe.reset(); }, false, {}},
      {"translocated: repaired and relaunched", [](PlataformaFalsa& p) { p.exe = kTraslocado; }, true,
       completo},
      {"attribute already gone still relaunches",
       [](PlataformaFalsa& p) {
         p.exe = kTraslocado;
         p.cuarentena = Cuarentena::no_estaba;
       },
       true, completo},
      {"a fresh marker blocks",
       [](PlataformaFalsa& p) {
         p.exe = kTraslocado;
         // 119 s is still inside the two-minute window, so nothing is done and the marker is not
         // renewed.
         p.marca = p.reloj - 119s;
       },
       false,
       {}},
      {"a marker 120 s old does not",
       [](PlataformaFalsa& p) {
         p.exe = kTraslocado;
         // The limit itself is outside the window: an age of exactly 120 s lets the repair run
         // again.
         p.marca = p.reloj - 120s;
       },
       true, completo},
      {"a marker from the future does not",
       [](PlataformaFalsa& p) {
         p.exe = kTraslocado;
         // This marker's age is negative. Were it taken as fresh, a clock set back by an hour
         // would block the repair until it caught up.
         p.marca = p.reloj + 1h;
       },
       true, completo},
      {"no mount source",
       [](PlataformaFalsa& p) {
         p.exe = kTraslocado;
         // The marker is written before the mount source is asked for, so it stays behind even
         // when the repair stops here.
         p.origen.reset();
       },
       false,
       {"marca 1"}},
      {"a disk image volume is no bundle",
       [](PlataformaFalsa& p) {
         p.exe = kTraslocado;
         p.origen = "/Volumes/Velmo Quira";
       },
       false,
       {"marca 1"}},
      {"a mount source that is not UTF-8",
       [](PlataformaFalsa& p) {
         p.exe = kTraslocado;
         // The byte c3 opens a two-byte UTF-8 sequence and "(" cannot continue it, so the path is
         // refused although it ends in .app.
         p.origen = "/Users/\xc3(/V.app";
       },
       false,
       {"marca 1"}},
      {"the attribute cannot be removed",
       [](PlataformaFalsa& p) {
         p.exe = kTraslocado;
         // Unlike no_estaba, a real failure stops the repair before open: the list ends with the
         // quarantine step.
         p.cuarentena = Cuarentena::error;
       },
       false,
       {"marca 1", "cuarentena " + origen}},
      {"open fails",
       [](PlataformaFalsa& p) {
         p.exe = kTraslocado;
         // open ran but reported a non-zero status, so no relaunch is claimed and this process has
         // to go on.
         p.estado_open = 1;
       },
       false, completo},
      {"open cannot start",
       [](PlataformaFalsa& p) {
         p.exe = kTraslocado;
         // No status at all means open could not be started. The step is still listed because the
         // fake records the call before it answers.
         p.estado_open.reset();
       },
       false, completo},
  };
  for (const auto& c : casos) {
    PlataformaFalsa p;
    c.preparar(p);
    EXPECT_EQ(desanclaje::arreglar_si_hace_falta(p), c.relanza) << c.que;
    EXPECT_EQ(p.pasos, c.pasos) << c.que;
  }
  // Twice within two minutes: the relaunched copy, translocated again, starts normally (no loop).
  PlataformaFalsa p;
  p.exe = kTraslocado;
  EXPECT_TRUE(desanclaje::arreglar_si_hace_falta(p));
  // The first run left a marker at the old time; 30 s later it is younger than 120 s, so the
  // second run returns false.
  p.reloj += 30s;
  EXPECT_FALSE(desanclaje::arreglar_si_hace_falta(p));
}

TEST(Desanclaje, Replaceability) {
  struct Caso {
    const char* que;
    std::function<void(PlataformaFalsa&)> preparar;
    bool apta;
  };
  const fs::path madre = "/Applications";
  // A single write bit for anyone is enough: 0555 has none and is refused, while 0502 lets just
  // the others write and passes. A missing executable path counts as replaceable, but an
  // executable outside a bundle does not.
  const std::vector<Caso> casos = {
      {"writable folder", [&](PlataformaFalsa& p) { p.modos[madre] = S_IFDIR | 0755; }, true},
      {"read-only folder", [&](PlataformaFalsa& p) { p.modos[madre] = S_IFDIR | 0555; }, false},
      {"writable by others only", [&](PlataformaFalsa& p) { p.modos[madre] = S_IFDIR | 0502; }, true},
      {"unreadable folder", [](PlataformaFalsa&) {}, false},
      {"no executable path: does not block", [](PlataformaFalsa& p) { p.exe.reset(); }, true},
      {"translocated",
       [&](PlataformaFalsa& p) {
         p.exe = kTraslocado;
         // The folder is writable by everyone, so the refusal can come only from the translocation
         // and not from its mode.
         p.modos["/private/var/folders/x/T/AppTranslocation/1234/d"] = S_IFDIR | 0777;
       },
       false},
      {"no bundle", [](PlataformaFalsa& p) { p.exe = "/usr/bin/velmo-quira"; }, false},
  };
  for (const auto& c : casos) {
    PlataformaFalsa p;
    c.preparar(p);
    EXPECT_EQ(desanclaje::aptitud(p), c.apta) << c.que;
  }
}

TEST(Desanclaje, LinuxIsNeverTranslocatedAndAsksTheInstallFoldersParent) {
  auto& linux = plataforma::desanclaje_del_sistema();
  EXPECT_FALSE(desanclaje::arreglar_si_hace_falta(linux));
  const auto exe = linux.ejecutable();
  ASSERT_TRUE(exe);
  // On Linux the package is the folder that holds the executable, so no name or extension is
  // looked for.
  EXPECT_EQ(linux.paquete(*exe), exe->parent_path());
  // Only the mode bits count, whoever the owner is.
  prueba_dispositivo::CarpetaTemporal t;
  ::chmod(t.ruta().c_str(), 0555);
  // The mode also carries the file type bits, so the permission bits are masked out before
  // comparing.
  EXPECT_EQ(linux.modo(t.ruta()).value() & 0777, 0555u);
  ::chmod(t.ruta().c_str(), 0755);

  // Through the command, as both dispatchers register it.
  const auto r = prueba_dispositivo::llamar({desanclaje::comando(linux)}, "vquira_copia_reemplazable");
  ASSERT_TRUE(r.ok);
  // The answer depends on where the test program lies, so it is compared with a direct call and
  // not with a fixed value.
  EXPECT_EQ(r.valor, desanclaje::aptitud(linux));
}
