#include "deps/background_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrum {
namespace {

TEST(BackgroundWork, WorkersForAMachine) {
  EXPECT_EQ(backgroundWorkersFor(0), 0);
  EXPECT_EQ(backgroundWorkersFor(1), 0);
  EXPECT_EQ(backgroundWorkersFor(2), 0);
  EXPECT_EQ(backgroundWorkersFor(3), 2);
  EXPECT_EQ(backgroundWorkersFor(64), 7);
}

TEST(BackgroundWork, WithoutWorkersEverythingRunsOnTheCallersThreadWhenAskedFor) {
  BackgroundWork work(0);
  std::vector<std::thread::id> ranOn(3);
  std::vector<int> order;
  for (int i = 0; i < 3; ++i) {
    work.submit([&, i] {
      ranOn[i] = std::this_thread::get_id();
      order.push_back(i);
    });
  }
  EXPECT_TRUE(order.empty());
  work.finish(2);
  work.finish(0);
  EXPECT_EQ(order, (std::vector<int>{2, 0}));
  for (const int i : {0, 2}) EXPECT_EQ(ranOn[i], std::this_thread::get_id());
}

// Many small pieces, as discovery hands over: each runs exactly once and its
// result is there when finish() returns, wherever it ran.
TEST(BackgroundWork, EveryPieceRunsOnceAndIsDoneWhenFinished) {
  constexpr int kPieces = 20000;
  std::vector<int> results(kPieces, 0);
  std::vector<std::atomic<int>> runs(kPieces);
  {
    BackgroundWork work(4);
    for (int i = 0; i < kPieces; ++i) {
      work.submit([&, i] {
        ++runs[i];
        int sum = 0;
        for (int k = 0; k <= i % 500; ++k) sum += k;
        results[i] = sum;
      });
    }
    for (int i = 0; i < kPieces; ++i) {
      work.finish(i);
      const int n = i % 500;
      ASSERT_EQ(results[i], n * (n + 1) / 2) << i;
    }
  }
  for (int i = 0; i < kPieces; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
}

// A piece that no one asks for is taken by a worker: the caller asks for
// none until one ran, so only a worker can have run it. The wait is
// bounded, so a worker that never comes fails the test instead of hanging
// it.
TEST(BackgroundWork, AWorkerTakesPiecesNoOneAskedFor) {
  constexpr int kPieces = 8;
  std::mutex mutex;
  std::condition_variable oneRan;
  int ran = 0;
  BackgroundWork work(2);
  for (int i = 0; i < kPieces; ++i) {
    work.submit([&] {
      const std::lock_guard lock(mutex);
      ++ran;
      oneRan.notify_all();
    });
  }
  // The first wake-up comes once four pieces wait, and no worker is there
  // before it: one is started then, and takes a piece that nobody asked
  // for. The others may be left to the caller (fewer than four waiting
  // wake no worker), so only one is waited for.
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(oneRan.wait_for(lock, std::chrono::seconds(60), [&] { return ran > 0; }))
        << "no piece ran";
  }
  for (int i = 0; i < kPieces; ++i) work.finish(i);
  const std::lock_guard lock(mutex);
  EXPECT_EQ(ran, kPieces);
}

TEST(BackgroundWork, WhatAPieceThrowsIsThrownByFinish) {
  BackgroundWork work(2);
  for (int i = 0; i < 100; ++i) {
    work.submit([i] {
      if (i % 10 == 3) throw std::runtime_error("piece " + std::to_string(i));
    });
  }
  for (int i = 0; i < 100; ++i) {
    if (i % 10 == 3) {
      EXPECT_THROW(work.finish(i), std::runtime_error) << i;
    } else {
      EXPECT_NO_THROW(work.finish(i)) << i;
    }
  }
}

// A caller that asks for nothing more: the pieces under way end, the others
// are dropped, and nothing runs after the work is gone.
TEST(BackgroundWork, GoingAwayWaitsForThePiecesUnderWayOnly) {
  std::atomic<int> running = 0;
  std::atomic<int> ended = 0;
  {
    BackgroundWork work(3);
    for (int i = 0; i < 5000; ++i) {
      work.submit([&] {
        ++running;
        // Long enough that the pieces cannot all be done before the work
        // goes away, unless the caller stalls for seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++ended;
      });
    }
    work.finish(0);
  }
  const int endedAtOnce = ended.load();
  EXPECT_EQ(endedAtOnce, running.load());
  EXPECT_LT(endedAtOnce, 5000);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ended.load(), endedAtOnce);
}

}  // namespace
}  // namespace kestrum
