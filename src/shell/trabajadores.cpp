#include "shell/trabajadores.hpp"

namespace vquira::shell {

Trabajadores::Trabajadores(unsigned hilos) {
  for (unsigned i = 0; i < hilos; ++i) {
    hilos_.emplace_back([this](std::stop_token parar) { bucle(parar); });
  }
}

Trabajadores::~Trabajadores() {
  for (auto& h : hilos_) h.request_stop();
  hay_trabajo_.notify_all();
}

void Trabajadores::lanzar(std::function<void()> trabajo) {
  {
    std::lock_guard l(mutex_);
    cola_.push_back(std::move(trabajo));
  }
  hay_trabajo_.notify_one();
}

void Trabajadores::bucle(std::stop_token parar) {
  while (true) {
    std::function<void()> trabajo;
    {
      std::unique_lock l(mutex_);
      if (!hay_trabajo_.wait(l, parar, [this] { return !cola_.empty(); })) return;
      trabajo = std::move(cola_.front());
      cola_.pop_front();
    }
    trabajo();
  }
}

}  // namespace vquira::shell
