// The file-chooser request of a real web view answered by a selector: what the page's input receives.
#include "shell/archivos.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "shell/gobj.hpp"

namespace fs = std::filesystem;
using vquira::plataforma::SelectorArchivosFalso;
using vquira::shell::conectar_selector;
using vquira::shell::rutas_para_pagina;

// The reduction from chosen paths to what the page may receive, tested without a web view. Only
// absolute paths survive, and a single input keeps one of them whatever the selector returned.
TEST(Archivos, WhatThePageReceives) {
  struct Caso {
    const char* nombre;
    std::vector<std::string> rutas;
    bool varios;
    // Order counts as well as contents: the chosen order is kept, and the single-input case
    // depends on it to decide which path is first.
    std::vector<std::string> esperado;
  };
  const Caso casos[] = {
      {"several for a multiple input", {"/a/x.png", "/b/y.pdf"}, true, {"/a/x.png", "/b/y.pdf"}},
      {"only the first for a single input", {"/a/x.png", "/b/y.pdf"}, false, {"/a/x.png"}},
      {"relative and empty paths dropped", {"x.png", "", "/a/z.txt", "../y"}, true, {"/a/z.txt"}},
      {"nothing is a cancel", {}, true, {}},
  };
  for (const auto& c : casos) EXPECT_EQ(rutas_para_pagina(c.rutas, c.varios), c.esperado) << c.nombre;
}

namespace {

// Runs the main loop until `hecho` holds (the web process answers asynchronously), a minute at most: a
// tick wakes the loop so that a request that never comes cannot hang the test.
template <typename F>
bool girar_hasta(F hecho) {
  // Each loop pass below blocks until some source is ready, so without this timer a silent web
  // process would block the first pass forever.
  const guint tic = g_timeout_add(
      20, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  // 3000 passes of at most about 20 ms give the minute. Passes woken by other events count too, so
  // a busy loop can give up sooner. The condition is tested before each pass, so one that already
  // holds costs no waiting.
  for (int i = 0; i < 3000 && !hecho(); ++i) g_main_context_iteration(nullptr, TRUE);
  // The callback always asks to continue, so the timer would keep firing after the wait if it were
  // not removed.
  g_source_remove(tic);
  // Evaluates the condition once more, so it must be repeatable; some callers pass one that runs a
  // script or looks up a window again.
  return hecho();
}

// Makes an asynchronous script call look synchronous by spinning the main loop until the callback
// has stored a result. Script errors come back as text starting with "error: ", so they show up in
// the failed comparison.
std::string evaluar(WebKitWebView* v, const char* script) {
  std::optional<std::string> r;
  webkit_web_view_evaluate_javascript(
      v, script, -1, nullptr, nullptr, nullptr,
      +[](GObject* o, GAsyncResult* res, gpointer d) {
        // The callback is a plain C function and cannot capture, so the outer optional travels
        // through the user-data pointer.
        auto& r = *static_cast<std::optional<std::string>*>(d);
        GError* e = nullptr;
        // Returns a reference the caller must release, or null with the error set; the two paths
        // below free one or the other.
        JSCValue* valor = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(o), res, &e);
        if (!valor) {
          r = std::string("error: ") + (e ? e->message : "?");
          if (e) g_error_free(e);
          return;
        }
        char* t = jsc_value_to_string(valor);
        r = t ? t : "";
        g_free(t);
        g_object_unref(valor);
      },
      &r);
  girar_hasta([&] { return r.has_value(); });
  return r.value_or("sin respuesta");
}

class ArchivosVista : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs, which is why it checks
    // the window before destroying it.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
    // The process number keeps test processes running at the same time from sharing, and deleting,
    // one folder.
    carpeta_ = fs::temp_directory_path() / ("vquira-archivos-" + std::to_string(::getpid()));
    fs::create_directories(carpeta_);
    // Both files hold exactly 8 bytes, which is where the sizes in the expected texts such as
    // foto.png:8 come from.
    std::ofstream(carpeta_ / "foto.png") << "\x89PNG\r\n\x1a\n";
    std::ofstream(carpeta_ / "informe.pdf") << "%PDF-1.4";
    // Gives the view a realized window without putting one on the screen.
    ventana_ = gtk_offscreen_window_new();
    vista_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(ventana_), GTK_WIDGET(vista_));
    gtk_widget_show_all(ventana_);
    // Connected before the page loads, so even the first click goes to the fake selector and not
    // to a real dialog.
    conectar_selector(vista_, selector_);
    bool cargada = false;
    g_signal_connect(vista_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                       if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                     }),
                     &cargada);
    webkit_web_view_load_html(vista_,
                              "<input id=varios type=file multiple accept='image/png,application/pdf'>"
                              "<input id=uno type=file>",
                              "http://localhost/");
    ASSERT_TRUE(girar_hasta([&] { return cargada; }));
    // The handler points at a local variable; left connected, a later load would write to it after
    // SetUp has returned.
    g_signal_handlers_disconnect_by_data(vista_, &cargada);
  }
  void TearDown() override {
    // The view goes first, while the selector it was connected to is still alive as a member of
    // the fixture.
    if (ventana_) gtk_widget_destroy(ventana_);
    fs::remove_all(carpeta_);
  }

  // Clicks the input (the script runs as a user gesture) and returns the names and sizes it then holds.
  std::string elegir(const std::string& id) {
    // Counted before the click, so that a second call waits for its own request and is not
    // satisfied by an earlier one.
    const auto antes = selector_.peticiones.size();
    evaluar(vista_, ("document.getElementById('" + id + "').click()").c_str());
    EXPECT_TRUE(girar_hasta([&] { return selector_.peticiones.size() > antes; })) << "no request for " << id;
    const std::string leer =
        "Array.from(document.getElementById('" + id + "').files).map((f) => f.name + ':' + f.size).join(',')";
    std::string r;
    // The page gets its files some time after the selector answers, so the script is repeated
    // until it returns something. With no paths configured there is nothing to wait for, and one
    // reading is enough.
    girar_hasta([&] {
      r = evaluar(vista_, leer.c_str());
      return !r.empty() || selector_.rutas.empty();
    });
    return r;
  }

  fs::path carpeta_;
  GtkWidget* ventana_ = nullptr;
  WebKitWebView* vista_ = nullptr;
  SelectorArchivosFalso selector_;
};

}  // namespace

// The selector offers the same two files to both inputs. The multiple one receives both and the
// single one just the first, so the cut happens between selector and page.
TEST_F(ArchivosVista, TheInputGetsTheChosenFilesWithTheRequestsFilter) {
  selector_.rutas = {(carpeta_ / "foto.png").string(), (carpeta_ / "informe.pdf").string()};
  EXPECT_EQ(elegir("varios"), "foto.png:8,informe.pdf:8");
  ASSERT_EQ(selector_.peticiones.size(), 1u);
  EXPECT_TRUE(selector_.peticiones[0].varios);
  // The types come from the input's accept attribute, in its order; the second input has none, so
  // its request carries an empty list.
  EXPECT_EQ(selector_.peticiones[0].tipos_mime, (std::vector<std::string>{"image/png", "application/pdf"}));

  EXPECT_EQ(elegir("uno"), "foto.png:8");
  ASSERT_EQ(selector_.peticiones.size(), 2u);
  EXPECT_FALSE(selector_.peticiones[1].varios);
  EXPECT_TRUE(selector_.peticiones[1].tipos_mime.empty());
}

// The second click reaches the selector only if the cancel really completed the first request; an
// unanswered one could leave the input stuck.
TEST_F(ArchivosVista, ACancelLeavesTheInputEmptyAndItCanBeOpenedAgain) {
  selector_.rutas = {};
  EXPECT_EQ(elegir("varios"), "");
  selector_.rutas = {(carpeta_ / "informe.pdf").string()};
  EXPECT_EQ(elegir("varios"), "informe.pdf:8");
}

// The desktop's own dialog: the request's filter and multiple choice reach it, and closing it answers
// once, with nothing. (Picking inside it is the toolkit's own work.)
TEST_F(ArchivosVista, TheDesktopDialogGetsTheRequestAndAnswersOnceWhenClosed) {
  GtkWidget* padre = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(padre);
  auto selector = vquira::plataforma::selector_del_sistema(GTK_WINDOW(padre));
  // The selector does not hand out its dialog, so it is searched for among the top-level windows.
  // Requiring visibility skips one that has already been closed. Freeing the list does not free
  // the windows in it.
  auto dialogo = [] {
    GtkFileChooser* d = nullptr;
    GList* todas = gtk_window_list_toplevels();
    for (GList* v = todas; v; v = v->next) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(v->data) && gtk_widget_get_visible(GTK_WIDGET(v->data))) {
        d = GTK_FILE_CHOOSER(v->data);
      }
    }
    g_list_free(todas);
    return d;
  };
  // Empty optional means no answer yet, while an empty list inside it is the answer for a cancel.
  std::optional<std::vector<std::string>> respuesta;
  selector->elegir({.varios = true, .tipos_mime = {"image/png", "application/pdf"}},
                   [&](std::vector<std::string> r) { respuesta = std::move(r); });
  GtkFileChooser* d = nullptr;
  // The search is also the wait condition, so d holds the dialog found by the last evaluation.
  ASSERT_TRUE(girar_hasta([&] { return (d = dialogo()) != nullptr; }));
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(d));
  GtkFileFilter* filtro = gtk_file_chooser_get_filter(d);
  ASSERT_NE(filtro, nullptr);
  auto admite = [&](const char* nombre, const char* tipo) {
    GtkFileFilterInfo info{};
    // Tells the filter which fields are filled in; a rule that needs a field not declared here is
    // passed over and would not match.
    info.contains = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_MIME_TYPE);
    info.display_name = nombre;
    info.mime_type = tipo;
    return gtk_file_filter_filter(filtro, &info) != FALSE;
  };
  EXPECT_TRUE(admite("foto.png", "image/png"));
  EXPECT_FALSE(admite("nota.txt", "text/plain"));
  // The response GTK gives when a dialog is closed by its window frame; the second half uses the
  // cancel button's response instead.
  gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_DELETE_EVENT);
  ASSERT_TRUE(girar_hasta([&] { return respuesta.has_value(); }));
  EXPECT_TRUE(respuesta->empty());

  // Without this the next wait would end at once on the first dialog's answer.
  respuesta.reset();
  // Reuses the same selector, showing that a closed dialog does not prevent another, and that the
  // default request allows a single file.
  selector->elegir({}, [&](std::vector<std::string> r) { respuesta = std::move(r); });
  ASSERT_TRUE(girar_hasta([&] { return (d = dialogo()) != nullptr; }));
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(d));
  gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(girar_hasta([&] { return respuesta.has_value(); }));
  EXPECT_TRUE(respuesta->empty());
  gtk_widget_destroy(padre);
}
