// Thumbnails of photo cards: a newest-first job stack decoded by four long-
// lived workers, and the use ticks that keep the texture cache small.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/app/worker_msg.h"

namespace quenlory {

inline constexpr uint32_t kThumbEdge = 480;
inline constexpr size_t kThumbTextureCap = 1000;

struct ThumbJob {
  int64_t photo_id = 0;
  std::string path;
};

// Jobs oldest first; a push beyond `cap` drops the oldest.
struct JobStack {
  std::vector<ThumbJob> jobs;
  size_t cap = 256;
  // Returns the jobs pushed out, oldest first.
  std::vector<ThumbJob> push(ThumbJob job);
  // The newest job; the stack must not be empty.
  ThumbJob pop();
};

struct ThumbPool {
  std::mutex mutex;
  std::condition_variable wake;
  JobStack stack;
  // A pool with its four detached decoding threads, each reporting on `tx`.
  static std::shared_ptr<ThumbPool> request(const WorkerSender& tx);
};

struct ThumbLru {
  std::unordered_map<int64_t, uint64_t> ticks;
  uint64_t tick = 0;
  void touch(int64_t photo_id);
  // Above `cap` entries, drops the least recently used down to 9/10 of it and
  // returns their ids, oldest first.
  std::vector<int64_t> evict(size_t cap);
};

}  // namespace quenlory
