#pragma once

// Work that depends on nothing but what it was handed, run on other cores
// while the calling thread goes on: discovery hands over the reading and
// scanning of the files that its next entries import. The caller asks for
// each result in its own order and gets it when the work is done, from a
// worker or, when none has taken it yet, run there and then on the calling
// thread, so a project whose files each import the next costs no hand-over.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrum {

// The workers for a machine with this many processors: one is the
// caller's own, and beyond a few more the caller's own bookkeeping is what
// the others wait for. None on one or two.
int backgroundWorkersFor(std::size_t processors);

class BackgroundWork {
 public:
  using Ticket = std::size_t;

  // At most `workers` threads, started when there is first work for one;
  // none runs everything on the calling thread.
  explicit BackgroundWork(int workers);
  // Waits for the work that workers have taken; what no one took is dropped.
  ~BackgroundWork();
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  // The work runs once, here or on a worker. Workers are woken only once a
  // few pieces wait: one or two are usually the caller's own next steps,
  // which it does faster than it could hand them over.
  Ticket submit(std::function<void()> work);
  // Returns once the work is done; runs it here when no worker has taken it.
  // What the work threw is thrown here.
  void finish(Ticket ticket);

 private:
  enum class State : unsigned char { kWaiting, kRunning, kDone };
  struct Task {
    std::function<void()> work;
    std::atomic<State> state{State::kWaiting};
    std::exception_ptr failure;
  };

  bool claim(Task& task);
  void run(Task& task);
  void workerLoop();
  Task* nextQueued();
  void wakeWorker();

  int maxWorkers_;
  std::deque<Task> tasks_;  // by ticket; a deque keeps them in place
  std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::condition_variable workDone_;
  std::deque<Task*> queue_;  // submitted and maybe not claimed yet
  // The queue's length, read without the lock by workers that look for work
  // for a moment before they sleep.
  std::atomic<std::size_t> queued_{0};
  std::atomic<int> lookingWorkers_{0};
  int sleepingWorkers_ = 0;
  // Set while the caller sleeps until a task is done: a worker that
  // finishes one wakes it only then, which saves a system call per task.
  std::atomic<bool> callerSleeps_{false};
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace kestrum
