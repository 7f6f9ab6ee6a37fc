// Store operations in order with deadlines: never two at once, expired ones never started, and a late
// result undone so that it cannot contradict the failure already reported.
#include "platform/linux/serie.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

using namespace vquira;
using namespace std::chrono_literals;

TEST(Serie, OneAtATimeAndALateResultIsUndone) {
  plataforma::Serie serie;
  std::mutex m;
  std::condition_variable cv;
  bool soltar = false;
  std::atomic<int> dentro{0}, maximo{0};
  auto entrar = [&] {
    const int n = ++dentro;
    for (int antes = maximo; n > antes && !maximo.compare_exchange_weak(antes, n);) {
    }
  };
  std::vector<int> deshechos;
  // A provider stuck until the test lets it go, deaf to cancellation.
  const auto atascada = [&](GCancellable*) {
    entrar();
    std::unique_lock l(m);
    cv.wait(l, [&] { return soltar; });
    --dentro;
    return 1;
  };
  EXPECT_EQ(serie.ejecutar<int>(50ms, -1, atascada, [&](int& r) { deshechos.push_back(r); }), -1);

  auto segunda = std::async(std::launch::async, [&] {
    return serie.ejecutar<int>(5min, -1, [&](GCancellable*) {
      entrar();
      --dentro;
      return 2;
    });
  });
  std::atomic<bool> tercera_corrio = false;
  EXPECT_EQ(serie.ejecutar<int>(50ms, -1,
                                [&](GCancellable*) {
                                  tercera_corrio = true;
                                  return 3;
                                }),
            -1);
  {
    std::lock_guard l(m);
    soltar = true;
  }
  cv.notify_all();
  ASSERT_EQ(segunda.wait_for(5min), std::future_status::ready);
  EXPECT_EQ(segunda.get(), 2);
  EXPECT_EQ(serie.ejecutar<int>(5min, -1, [](GCancellable*) { return 4; }), 4);  // the queue is drained
  EXPECT_EQ(maximo.load(), 1);
  EXPECT_EQ(deshechos, std::vector<int>{1});
  EXPECT_FALSE(tercera_corrio.load());
}
