// Owning references to GObjects and GLib allocations.
#pragma once

#include <glib-object.h>

#include <memory>

namespace vquira::shell {

struct QuitarRef {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GRef = std::unique_ptr<T, QuitarRef>;

// Takes an extra reference.
template <typename T>
GRef<T> compartir(T* p) {
  if (p) g_object_ref(p);
  return GRef<T>(p);
}

struct LiberarG {
  void operator()(gpointer p) const { g_free(p); }
};
using GTexto = std::unique_ptr<char, LiberarG>;

}  // namespace vquira::shell
