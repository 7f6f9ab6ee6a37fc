/*
 * Shows a GTK file chooser over a parent window and hands the chosen paths to a callback. elegir
 * only builds and shows the dialog; the answer comes later through its "response" signal, where
 * al_responder gathers the paths, releases the dialog and runs the callback. Requests share
 * nothing but the parent window.
 */
#include <gtk/gtk.h>

#include "platform/selector.hpp"

namespace vquira::plataforma {

namespace {

class SelectorGtk final : public SelectorArchivos {
 public:
  explicit SelectorGtk(GtkWindow* padre) : padre_(padre) {}

  void elegir(const PeticionArchivos& p, RespuestaArchivos listo) override {
    // The portal-aware chooser where the desktop has one, GTK's own dialog otherwise.
    GtkFileChooserNative* d =
        gtk_file_chooser_native_new(nullptr, padre_, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
    auto* chooser = GTK_FILE_CHOOSER(d);
    gtk_file_chooser_set_select_multiple(chooser, p.varios ? TRUE : FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (!p.tipos_mime.empty()) {
      GtkFileFilter* f = gtk_file_filter_new();
      for (const auto& t : p.tipos_mime) gtk_file_filter_add_mime_type(f, t.c_str());
      gtk_file_chooser_add_filter(chooser, f);  // takes the floating reference
    }
    // The signal can carry only a raw pointer, so the callback waits on the heap until
    // al_responder takes ownership of it.
    auto* caja = new RespuestaArchivos(std::move(listo));
    g_signal_connect(d, "response", G_CALLBACK(al_responder), caja);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
  }

 private:
  static void al_responder(GtkNativeDialog* d, gint respuesta, gpointer datos) {
    std::unique_ptr<RespuestaArchivos> listo(static_cast<RespuestaArchivos*>(datos));
    std::vector<std::string> rutas;
    // Any other response leaves the list empty, which the callback reads as a cancel.
    if (respuesta == GTK_RESPONSE_ACCEPT) {
      GSList* nombres = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
      for (GSList* n = nombres; n; n = n->next) rutas.emplace_back(static_cast<char*>(n->data));
      g_slist_free_full(nombres, g_free);
    }
    // Drops the reference that elegir got on creating the dialog and left for this handler.
    g_object_unref(d);
    (*listo)(std::move(rutas));
  }

  GtkWindow* padre_;
};

}  // namespace

std::unique_ptr<SelectorArchivos> selector_del_sistema(GtkWindow* padre) {
  return std::make_unique<SelectorGtk>(padre);
}

}  // namespace vquira::plataforma
