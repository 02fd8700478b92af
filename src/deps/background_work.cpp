#include "deps/background_work.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrum {
namespace {

// Most tasks take a few microseconds: waiting for one, or for the next,
// looks for a while before it sleeps, since a sleep and a wake-up cost two
// system calls and a switch of threads each.
constexpr auto kLookBeforeSleeping = std::chrono::microseconds(50);
// Fewer waiting tasks than this are left to the caller.
constexpr std::size_t kQueuedBeforeWaking = 4;

void pause() {
#if defined(__SSE2__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// Looks until `done` holds or the time is up; true when it holds.
template <typename Done>
bool lookFor(Done done) {
  constexpr int kLooksBetweenClockReads = 64;
  const auto until = std::chrono::steady_clock::now() + kLookBeforeSleeping;
  for (;;) {
    for (int look = 0; look < kLooksBetweenClockReads; ++look) {
      if (done()) return true;
      pause();
    }
    if (std::chrono::steady_clock::now() >= until) return done();
  }
}

}  // namespace

int backgroundWorkersFor(std::size_t processors) {
  constexpr std::size_t kMostWorkers = 7;
  // One worker beside the caller, on two processors, made discovery of the
  // wide benchmark projects slower than the caller alone: the caller waits
  // for the one file it needs next while the worker is on another, and
  // pays the hand-overs. From three on the workers keep ahead of it.
  if (processors < 3) return 0;
  return static_cast<int>(std::min(processors - 1, kMostWorkers));
}

BackgroundWork::BackgroundWork(int workers) : maxWorkers_(std::max(workers, 0)) {}

BackgroundWork::~BackgroundWork() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workAvailable_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

BackgroundWork::Ticket BackgroundWork::submit(std::function<void()> work) {
  const Ticket ticket = tasks_.size();
  Task& task = tasks_.emplace_back();
  task.work = std::move(work);
  if (maxWorkers_ == 0) return ticket;
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    // Tasks that the caller took itself stay in the queue until here.
    while (!queue_.empty() && queue_.front()->state.load() != State::kWaiting) queue_.pop_front();
    queue_.push_back(&task);
    queued_.store(queue_.size());
    wake = queue_.size() >= kQueuedBeforeWaking;
  }
  if (wake) wakeWorker();
  return ticket;
}

void BackgroundWork::finish(Ticket ticket) {
  Task& task = tasks_[ticket];
  if (claim(task)) {
    run(task);
  } else if (!lookFor([&task] { return task.state.load() == State::kDone; })) {
    std::unique_lock lock(mutex_);
    callerSleeps_.store(true);
    workDone_.wait(lock, [&task] { return task.state.load() == State::kDone; });
    callerSleeps_.store(false);
  }
  if (task.failure) std::rethrow_exception(std::exchange(task.failure, nullptr));
}

bool BackgroundWork::claim(Task& task) {
  State expected = State::kWaiting;
  return task.state.compare_exchange_strong(expected, State::kRunning);
}

void BackgroundWork::run(Task& task) {
  try {
    task.work();
  } catch (...) {
    task.failure = std::current_exception();
  }
  task.work = nullptr;  // what it captured is not needed any more
  // The caller sets its flag before it looks at the state a last time, and
  // this looks at the flag after setting the state: one of the two sees the
  // other's store, so the caller never sleeps through the end of its task.
  task.state.store(State::kDone);
  if (callerSleeps_.load()) {
    { const std::lock_guard lock(mutex_); }
    workDone_.notify_all();
  }
}

BackgroundWork::Task* BackgroundWork::nextQueued() {
  if (queue_.empty()) return nullptr;
  Task* task = queue_.front();
  queue_.pop_front();
  queued_.store(queue_.size());
  return task;
}

void BackgroundWork::workerLoop() {
  for (;;) {
    Task* task = nullptr;
    {
      std::unique_lock lock(mutex_);
      if (stopping_) return;
      task = nextQueued();
      if (!task) {
        lock.unlock();
        ++lookingWorkers_;
        lookFor([this] { return queued_.load() > 0; });
        --lookingWorkers_;
        lock.lock();
        ++sleepingWorkers_;
        workAvailable_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --sleepingWorkers_;
        if (stopping_) return;
        task = nextQueued();
      }
    }
    if (claim(*task)) run(*task);
  }
}

void BackgroundWork::wakeWorker() {
  // A worker that is looking for work finds it without a system call.
  if (lookingWorkers_.load() > 0) return;
  bool start = false;
  bool notify = false;
  {
    const std::lock_guard lock(mutex_);
    start = sleepingWorkers_ == 0 && static_cast<int>(workers_.size()) < maxWorkers_;
    notify = sleepingWorkers_ > 0;
  }
  if (start) {
    try {
      workers_.emplace_back([this] { workerLoop(); });
    } catch (const std::system_error&) {
      // The system has no thread to give: the caller does the work itself.
      maxWorkers_ = static_cast<int>(workers_.size());
    }
  } else if (notify) {
    workAvailable_.notify_one();
  }
}

}  // namespace kestrum
