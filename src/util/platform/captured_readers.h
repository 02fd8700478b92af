#pragma once

// What both process layers do for a command run at once with others: a
// thread reads each of its two pipes to the end, and its time runs from
// its start until both pipes have ended. No system call here: each layer
// hands in its own reading of a pipe.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "util/platform/platform.h"

namespace kestrum::platform {

class CapturedReaders {
 public:
  // Notes the start of the command, just before it is started.
  void markStart() { started_ = Clock::now(); }

  // Starts a thread for each pipe: readToEnd(pipe, bytes) reads one to its
  // end into bytes.
  template <typename Pipe, typename ReadToEnd>
  void start(Pipe output, Pipe errors, ReadToEnd readToEnd, CapturedRun& run) {
    output_ = std::thread([=, this, &run] {
      readToEnd(output, run.output);
      outputEnded_ = Clock::now();
    });
    errors_ = std::thread([=, this, &run] {
      readToEnd(errors, run.errors);
      errorsEnded_ = Clock::now();
    });
  }

  // Waits for both threads, then sets how long the command ran.
  void join(CapturedRun& run) {
    if (output_.joinable()) output_.join();
    if (errors_.joinable()) errors_.join();
    const Clock::time_point ended = std::max(outputEnded_, errorsEnded_);
    if (ended > started_) {
      run.microseconds = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(ended - started_).count());
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::thread output_, errors_;
  Clock::time_point started_, outputEnded_, errorsEnded_;
};

}  // namespace kestrum::platform
