/*
 * Answers the web view's file-chooser signal through the platform selector. The handler passes on
 * the input's MIME types and whether it takes several files, and the selector's callback filters
 * the paths before selecting them or cancelling the request.
 */
#include "shell/archivos.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>

#include "shell/gobj.hpp"

namespace vquira::shell {

std::vector<std::string> rutas_para_pagina(std::vector<std::string> rutas, bool varios) {
  // Filtering comes before the cut: for a single-file input, "", "/a", "/b" gives "/a", where
  // cutting first would leave nothing.
  std::erase_if(rutas, [](const std::string& r) { return r.empty() || r.front() != '/'; });
  if (!varios && rutas.size() > 1) rutas.resize(1);
  return rutas;
}

namespace {

gboolean al_elegir(WebKitWebView*, WebKitFileChooserRequest* pedido, gpointer datos) {
  auto& selector = *static_cast<plataforma::SelectorArchivos*>(datos);
  plataforma::PeticionArchivos p;
  p.varios = webkit_file_chooser_request_get_select_multiple(pedido) != FALSE;
  if (const gchar* const* tipos = webkit_file_chooser_request_get_mime_types(pedido)) {
    for (; *tipos; ++tipos) p.tipos_mime.emplace_back(*tipos);
  }
  // The request stays alive until answered; an unanswered one would leave the input waiting forever.
  std::shared_ptr<WebKitFileChooserRequest> vivo(compartir(pedido).release(), QuitarRef{});
  selector.elegir(p, [vivo, varios = p.varios](std::vector<std::string> rutas) {
    rutas = rutas_para_pagina(std::move(rutas), varios);
    if (rutas.empty()) {
      webkit_file_chooser_request_cancel(vivo.get());
      return;
    }
    // These pointers borrow from `rutas`, which must stay unchanged until the call below; the null
    // marks the end of the array.
    std::vector<const gchar*> c;
    for (const auto& r : rutas) c.push_back(r.c_str());
    c.push_back(nullptr);
    webkit_file_chooser_request_select_files(vivo.get(), c.data());
  });
  // TRUE tells WebKit the request is handled, so its own dialog does not open.
  return TRUE;
}

}  // namespace

void conectar_selector(WebKitWebView* vista, plataforma::SelectorArchivos& selector) {
  g_signal_connect(vista, "run-file-chooser", G_CALLBACK(al_elegir), &selector);
}

}  // namespace vquira::shell
