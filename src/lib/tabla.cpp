#include "lib/tabla.hpp"

#include <cstdlib>

#include "actualizacion/comandos.hpp"
#include "cache/comandos.hpp"
#include "desanclaje/desanclaje.hpp"
#include "lib/ajustes.hpp"
#include "lib/contexto.hpp"
#include "lib/enlaces.hpp"
#include "lib/pdf.hpp"
#include "voz/comandos.hpp"

namespace vquira {

namespace {
void anadir(std::vector<Comando>& a, std::vector<Comando> b) {
  for (auto& c : b) a.push_back(std::move(c));
}

// Test builds may fetch the model from a server of the test's own, and take a generated model of their
// own size and digest (the published one cannot be fetched here); other builds never look.
voz::AjustesModelo ajustes_modelo() {
  voz::AjustesModelo a{ajustes::kModeloUrl, ajustes::kModeloBytes, ajustes::kModeloSha256};
  if constexpr (ajustes::kAutomatizacion) {
    if (const char* url = std::getenv("VQUIRA_PRUEBA_MODELO_URL")) a.url = url;
    const char* bytes = std::getenv("VQUIRA_PRUEBA_MODELO_BYTES");
    const char* sha = std::getenv("VQUIRA_PRUEBA_MODELO_SHA256");
    if (bytes && sha) {
      a.bytes = std::strtoull(bytes, nullptr, 10);
      a.sha256 = sha;
    }
  }
  return a;
}
}  // namespace

std::vector<Comando> comandos_normales(Servicios& s) {
  std::vector<Comando> c;
  anadir(c, llavero::comandos_sesion(s.llavero, s.en_prueba));
  anadir(c, cache::comandos(s.llavero, s.rutas));
  c.push_back(enlaces::comando(s.abridor, enlaces::anfitriones_de_ajustes(),
                               enlaces::origen_archivos_local(origen_de(ajustes::kBackendUrl))));
  c.push_back(pdf::comando(s.rutas));
  anadir(c, voz::comandos(s.rutas, s.eventos, ajustes_modelo()));
  c.push_back(desanclaje::comando(s.desanclaje));
  if (s.actualizacion) anadir(c, actualizacion::comandos(s.actualizacion, s.recursos, s.canales));
  return c;
}

std::vector<Comando> comandos_prueba(Servicios& s, prueba::Ui& ui) {
  std::vector<Comando> c;
  c.push_back(prueba::comando_ui(ui));
  anadir(c, llavero::comandos_sesion(s.llavero, s.en_prueba));
  c.push_back(desanclaje::comando(s.desanclaje));
  return c;
}

}  // namespace vquira
