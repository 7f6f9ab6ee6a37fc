// The web view's file input: its chooser request is answered by a platform file selector.
#pragma once

#include <string>
#include <vector>

#include "platform/selector.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace vquira::shell {

// What the page receives from a selector's answer: absolute paths only, and only the first one when
// the input takes a single file.
std::vector<std::string> rutas_para_pagina(std::vector<std::string> rutas, bool varios);

// From now on every file-chooser request of `vista` goes to `selector`, which must outlive the view.
void conectar_selector(WebKitWebView* vista, plataforma::SelectorArchivos& selector);

}  // namespace vquira::shell
