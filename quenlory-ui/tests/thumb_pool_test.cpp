// The thumbnail pool: newest-first job stack with its cap, use ticks and
// eviction, and requests that reach real decoding threads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "ui/app/app.h"
#include "ui/app/thumb_pool.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;

TEST(ThumbPool, StackKeepsTheNewest256) {
  JobStack stack;
  std::vector<int64_t> dropped;
  for (int64_t i = 0; i < 300; ++i)
    for (const ThumbJob& j : stack.push({i, "p" + std::to_string(i)}))
      dropped.push_back(j.photo_id);
  ASSERT_EQ(dropped.size(), 44u);
  EXPECT_EQ(dropped.front(), 0);
  EXPECT_EQ(dropped.back(), 43);
  EXPECT_EQ(stack.jobs.size(), 256u);
  EXPECT_EQ(stack.pop().photo_id, 299);  // newest first
  EXPECT_EQ(stack.pop().photo_id, 298);
}

TEST(ThumbPool, EvictionDropsTheLeastRecentlyUsed) {
  ThumbLru lru;
  for (int64_t i = 0; i < 1000; ++i) lru.touch(i);
  EXPECT_TRUE(lru.evict(1000).empty());
  lru.touch(0);  // used again: now the newest
  lru.touch(1000);
  const std::vector<int64_t> out = lru.evict(1000);
  ASSERT_EQ(out.size(), 101u);
  EXPECT_EQ(out.front(), 1);
  EXPECT_EQ(out.back(), 101);
  EXPECT_EQ(lru.ticks.size(), 900u);
  EXPECT_TRUE(lru.ticks.count(0));
}

TEST(ThumbPool, RequestsAreQueuedOnceAndArriveAsTextures) {
  const fs::path dir = fs::temp_directory_path() / ("quenlory-thumbs-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path jpg = dir / "teal.jpg";
  ASSERT_EQ(std::system(("convert -size 960x640 xc:'#008080' '" + jpg.string() + "'").c_str()), 0);
  auto engine = Engine::new_headless();
  ASSERT_TRUE(engine) << engine.error().text();
  ImGuiContext* ctx = ImGui::CreateContext();
  QuenloryApp app;
  app.engine = std::move(*engine);
  WorkerChannel ch = WorkerChannel::make();
  app.worker_tx = ch.tx;
  app.worker_rx = std::move(ch.rx);

  app.request_thumb(1, jpg.string());
  app.request_thumb(1, jpg.string());  // pending already: no second job
  app.request_thumb(2, (dir / "missing.jpg").string());
  EXPECT_EQ(app.thumb_pending.size(), 2u);
  for (int i = 0; i < 500 && !app.thumb_textures.count(1); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    app.drain_workers(ctx);
  }
  ASSERT_TRUE(app.thumb_textures.count(1));
  EXPECT_EQ(app.thumb_textures.at(1).width, 480u);
  EXPECT_EQ(app.thumb_textures.at(1).height, 320u);
  EXPECT_TRUE(app.thumb_lru.ticks.count(1));
  // A file that cannot be decoded stays pending, so it is asked for once.
  EXPECT_TRUE(app.thumb_pending.count(2));
  EXPECT_FALSE(app.thumb_pending.count(1));
  app.request_thumb(1, jpg.string());  // loaded: nothing queued
  EXPECT_FALSE(app.thumb_pending.count(1));
  ImGui::DestroyContext(ctx);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quenlory
