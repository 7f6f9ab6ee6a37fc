// Store operations one at a time, each with a deadline for its caller.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "shell/gobj.hpp"

namespace vquira::plataforma {

// Runs operations in order on a thread of its own, never two at once, so a slow delete cannot overlap
// the next add. The caller waits up to its deadline; past it the operation is cancelled (or never
// started, if it is still queued) and the caller gets `vencido`. An operation that completes anyway
// after that has its effect undone by `deshacer`, so a late result cannot contradict the reported one.
class Serie {
 public:
  Serie();
  Serie(const Serie&) = delete;
  Serie& operator=(const Serie&) = delete;

  template <typename R>
  R ejecutar(std::chrono::milliseconds plazo, R vencido, std::function<R(GCancellable*)> trabajo,
             std::function<void(R&)> deshacer = {}) {
    struct Estado {
      std::mutex m;
      std::condition_variable listo;
      std::optional<R> resultado;
      bool abandonada = false;
      shell::GRef<GCancellable> cancelar{g_cancellable_new()};
    };
    auto e = std::make_shared<Estado>();
    encolar([e, trabajo = std::move(trabajo), deshacer = std::move(deshacer)] {
      {
        std::lock_guard l(e->m);
        if (e->abandonada) return;
      }
      R r = trabajo(e->cancelar.get());
      std::unique_lock l(e->m);
      if (e->abandonada) {
        l.unlock();
        if (deshacer) deshacer(r);
        return;
      }
      e->resultado = std::move(r);
      e->listo.notify_all();
    });
    std::unique_lock l(e->m);
    if (!e->listo.wait_for(l, plazo, [&] { return e->resultado.has_value(); })) {
      e->abandonada = true;
      g_cancellable_cancel(e->cancelar.get());
      return vencido;
    }
    return std::move(*e->resultado);
  }

 private:
  struct Cola {
    std::mutex m;
    std::condition_variable hay;
    std::deque<std::function<void()>> tareas;
  };
  void encolar(std::function<void()> tarea);

  // Shared with the thread, which is never joined: a store that hangs for good must not hold the
  // program's exit.
  std::shared_ptr<Cola> cola_ = std::make_shared<Cola>();
};

}  // namespace vquira::plataforma
