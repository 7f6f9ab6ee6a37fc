// A small pool of worker threads for the asynchronous commands' blocking work.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vquira::shell {

class Trabajadores {
 public:
  explicit Trabajadores(unsigned hilos);
  ~Trabajadores();
  Trabajadores(const Trabajadores&) = delete;
  Trabajadores& operator=(const Trabajadores&) = delete;

  void lanzar(std::function<void()> trabajo);

 private:
  void bucle(std::stop_token parar);

  std::mutex mutex_;
  std::condition_variable_any hay_trabajo_;
  std::deque<std::function<void()>> cola_;
  std::vector<std::jthread> hilos_;
};

}  // namespace vquira::shell
