// The thumbnail pool's job stack, its decoding threads and the texture
// cache's use ticks.
#include "ui/app/thumb_pool.h"

#include <algorithm>
#include <thread>

#include "codecs/decode.h"

namespace quenlory {

// Adds the job as the newest and returns the oldest ones beyond the cap, so the caller learns
// which will not be decoded. With a cap of 3, a fourth job pushes out the first.
std::vector<ThumbJob> JobStack::push(ThumbJob job) {
  jobs.push_back(std::move(job));
  std::vector<ThumbJob> out;
  if (jobs.size() > cap) {
    const auto n = std::ptrdiff_t(jobs.size() - cap);
    out.assign(std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.begin() + n));
    jobs.erase(jobs.begin(), jobs.begin() + n);
  }
  return out;
}

// Takes the newest job first. The stack must not be empty; decode_loop makes sure of that under
// the pool's mutex.
ThumbJob JobStack::pop() {
  ThumbJob job = std::move(jobs.back());
  jobs.pop_back();
  return job;
}

namespace {

void decode_loop(std::shared_ptr<ThumbPool> pool, WorkerSender tx) {
  while (true) {
    ThumbJob job;
    {
      // The lock covers only the wait and the pop, so the other threads can take jobs while this
      // one decodes.
      std::unique_lock lock(pool->mutex);
      pool->wake.wait(lock, [&] { return !pool->stack.jobs.empty(); });
      job = pool->stack.pop();
    }
    auto decoded = decode_thumbnail(job.path, kThumbEdge);
    if (!decoded) continue;  // stays pending: asked for once per run
    // A failed send means the receiver is gone, which is what ends the thread.
    if (!tx.send(
            ThumbMsg{std::move(decoded->bytes), job.photo_id, decoded->width, decoded->height}))
      return;
  }
}

}  // namespace

// Each of the four threads holds the pool through its own shared_ptr, so the pool outlives the
// caller's copy.
std::shared_ptr<ThumbPool> ThumbPool::request(const WorkerSender& tx) {
  auto pool = std::make_shared<ThumbPool>();
  for (int i = 0; i < 4; ++i) std::thread(decode_loop, pool, tx).detach();
  return pool;
}

// The counter rises with each call, so a higher tick means a more recent use.
void ThumbLru::touch(int64_t photo_id) { ticks[photo_id] = ++tick; }

// Drops the least recently used entries and returns their ids.
std::vector<int64_t> ThumbLru::evict(size_t cap) {
  if (ticks.size() <= cap) return {};
  std::vector<std::pair<uint64_t, int64_t>> order;
  order.reserve(ticks.size());
  for (const auto& [id, t] : ticks) order.emplace_back(t, id);
  std::sort(order.begin(), order.end());
  // Going down to 90% of the cap leaves room before the next eviction: with a cap of 100 and 101
  // entries, 90 stay and 11 go.
  const size_t keep = cap * 9 / 10;
  std::vector<int64_t> out;
  out.reserve(order.size() - keep);
  for (size_t i = 0; i < order.size() - keep; ++i) {
    out.push_back(order[i].second);
    ticks.erase(order[i].second);
  }
  return out;
}

}  // namespace quenlory
