/*
 * Runs queued functions on a fixed set of threads, taken in arrival order under one mutex.
 * Stopping wakes the waiting threads, joins them and empties the queue; functions handed in later
 * are dropped.
 */
#include "shell/trabajadores.hpp"

namespace vquira::shell {

Trabajadores::Trabajadores(unsigned hilos) {
  for (unsigned i = 0; i < hilos; ++i) hilos_.emplace_back([this] { bucle(); });
}

Trabajadores::~Trabajadores() {
  detener();
}

void Trabajadores::detener() {
  parar_.request_stop();
  hay_trabajo_.notify_all();
  for (auto& h : hilos_) {
    if (h.joinable()) h.join();
  }
  std::lock_guard l(mutex_);
  cola_.clear();
}

void Trabajadores::lanzar(std::function<void()> trabajo) {
  {
    std::lock_guard l(mutex_);
    if (parar_.stop_requested()) return;
    cola_.push_back(std::move(trabajo));
  }
  hay_trabajo_.notify_one();
}

void Trabajadores::bucle() {
  const auto parar = parar_.get_token();
  while (true) {
    std::function<void()> trabajo;
    {
      std::unique_lock l(mutex_);
      hay_trabajo_.wait(l, parar, [this] { return !cola_.empty(); });
      if (parar.stop_requested()) return;  // work not yet started is dropped
      trabajo = std::move(cola_.front());
      cola_.pop_front();
    }
    // Run outside the lock, so other workers can take work and a function may itself queue more.
    trabajo();
  }
}

}  // namespace vquira::shell
