// The thumbnail pool: newest-first job stack with its cap, use ticks and
// eviction, spare textures written again, and requests that reach real
// decoding threads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "engine/readback.h"
#include "ui/app/app.h"
#include "ui/app/thumb_pool.h"
#include "ui/app/thumb_spares.h"
#include "ui_fixture.h"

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

TEST(ThumbPool, SparesKeepOneEvictionAndGiveTheNewestOfASize) {
  auto engine = Engine::new_headless();
  ASSERT_TRUE(engine) << engine.error().text();
  ThumbSpares spares;
  EXPECT_EQ(spares.cap, 101u);  // what a trim from 1001 to 900 lets go
  spares.cap = 3;
  std::vector<uint32_t> names;
  for (uint32_t w : {4u, 6u, 4u, 4u}) {
    spares.keep(engine->upload_rgba8(w, 2, std::vector<uint8_t>(size_t(w) * 2 * 4, 9)));
    names.push_back(spares.textures.back().texture.gl_name());
  }
  ASSERT_EQ(spares.textures.size(), 3u);  // the first went
  EXPECT_EQ(spares.textures.front().texture.gl_name(), names[1]);
  auto newest = spares.take(4, 2);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->texture.gl_name(), names[3]);
  EXPECT_FALSE(spares.take(5, 2));
  EXPECT_EQ(spares.take(4, 2)->texture.gl_name(), names[2]);
  EXPECT_FALSE(spares.take(4, 2));
  EXPECT_EQ(spares.textures.size(), 1u);  // the 6 x 2 one stays
}

TEST(ThumbPool, EvictedTexturesCarryTheNextThumbnails) {
  test_ui::DrainingApp d;
  ASSERT_TRUE(d.app.engine) << d.engine_error;
  QuenloryApp& app = d.app;
  ImGuiContext* ctx = d.ctx;
  const auto arrive = [&](int64_t id, uint32_t w, uint8_t value) {
    app.worker_tx.send(ThumbMsg{std::vector<uint8_t>(size_t(w) * 4 * 4, value), id, w, 4});
  };
  for (int64_t id = 1; id <= 1001; ++id) arrive(id, 8, uint8_t(id));
  app.drain_workers(ctx);
  ASSERT_EQ(app.thumb_textures.size(), 900u);
  ASSERT_EQ(app.thumb_spares.textures.size(), 101u);
  std::set<uint32_t> spare_names;
  for (const GpuTex& t : app.thumb_spares.textures) spare_names.insert(t.texture.gl_name());

  arrive(2000, 8, 77);
  arrive(2001, 6, 55);  // no spare of its size: a new texture
  app.drain_workers(ctx);
  EXPECT_EQ(app.thumb_spares.textures.size(), 100u);
  EXPECT_TRUE(spare_names.count(app.thumb_textures.at(2000).texture.gl_name()));
  EXPECT_FALSE(spare_names.count(app.thumb_textures.at(2001).texture.gl_name()));
  auto px =
      readback::read_texture(app.engine->device, app.engine->queue, app.thumb_textures.at(2000), 4);
  ASSERT_TRUE(px) << px.error().text();
  EXPECT_EQ(*px, std::vector<uint8_t>(8 * 4 * 4, 77));

  // A thumbnail arriving again for a photo gives up its old texture.
  arrive(2000, 8, 78);
  app.drain_workers(ctx);
  EXPECT_EQ(app.thumb_spares.textures.size(), 100u);  // one taken, one kept
  px =
      readback::read_texture(app.engine->device, app.engine->queue, app.thumb_textures.at(2000), 4);
  ASSERT_TRUE(px) << px.error().text();
  EXPECT_EQ(px->front(), 78);
}

TEST(ThumbPool, RequestsAreQueuedOnceAndArriveAsTextures) {
  const fs::path dir = fs::temp_directory_path() / ("quenlory-thumbs-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path jpg = dir / "teal.jpg";
  ASSERT_EQ(std::system(("convert -size 960x640 xc:'#008080' '" + jpg.string() + "'").c_str()), 0);
  test_ui::DrainingApp d;
  ASSERT_TRUE(d.app.engine) << d.engine_error;
  QuenloryApp& app = d.app;
  ImGuiContext* ctx = d.ctx;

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
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quenlory
