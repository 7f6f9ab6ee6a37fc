// A small pool of worker threads for the asynchronous commands' blocking work.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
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

  // Asked to stop when the pool ends: long work watches it and gives up early.
  std::stop_token parada() const { return parar_.get_token(); }

  // Drops the work not yet started, asks the running work to stop and waits for it to end.
  void detener();

 private:
  void bucle();

  std::stop_source parar_;
  std::mutex mutex_;
  std::condition_variable_any hay_trabajo_;
  std::deque<std::function<void()>> cola_;
  std::vector<std::thread> hilos_;
};

}  // namespace vquira::shell
