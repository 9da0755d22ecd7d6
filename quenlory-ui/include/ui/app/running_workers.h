// The window's own catalog workers that are running, by kind.
#pragma once

#include <atomic>
#include <memory>

namespace quenlory {

// How many of each kind of catalog worker run now; each worker counts
// itself in and out.
struct RunningWorkers {
  std::atomic<int> import{0};
  std::atomic<int> duplicates{0};
  std::atomic<int> faces{0};
  std::atomic<int> description{0};
  std::atomic<int> check{0};
};

// Counts a worker in for its lifetime.
class WorkerMark {
 public:
  explicit WorkerMark(std::shared_ptr<RunningWorkers> all, std::atomic<int> RunningWorkers::*kind)
      : all_(std::move(all)), kind_(kind) {
    ++((*all_).*kind_);
  }
  WorkerMark(WorkerMark&& o) noexcept : all_(std::move(o.all_)), kind_(o.kind_) {}
  WorkerMark(const WorkerMark&) = delete;
  ~WorkerMark() {
    if (all_) --((*all_).*kind_);
  }

 private:
  std::shared_ptr<RunningWorkers> all_;
  std::atomic<int> RunningWorkers::*kind_;
};

}  // namespace quenlory
