/*
 * Feeds a detached thread from a shared queue in arrival order; the thread's own reference keeps
 * the queue alive after the Serie is gone.
 */
#include "platform/linux/serie.hpp"

#include <thread>

namespace vquira::plataforma {

Serie::Serie() {
  std::thread([c = cola_] {
    for (;;) {
      std::function<void()> tarea;
      {
        std::unique_lock l(c->m);
        c->hay.wait(l, [&] { return !c->tareas.empty(); });
        tarea = std::move(c->tareas.front());
        c->tareas.pop_front();
      }
      // Runs unlocked, so encolar never waits for a task.
      tarea();
    }
  }).detach();
}

void Serie::encolar(std::function<void()> tarea) {
  {
    std::lock_guard l(cola_->m);
    cola_->tareas.push_back(std::move(tarea));
  }
  cola_->hay.notify_one();
}

}  // namespace vquira::plataforma
