// Draining worker results: stale pictures are dropped, thumbnails become
// textures, and a channel whose receiver is gone refuses messages.
#include <gtest/gtest.h>

#include <thread>

#include "ui/app.h"

namespace quenlory {
namespace {

LinearImage grey(uint32_t w, uint32_t h) {
  LinearImage img;
  img.width = img.full_width = w;
  img.height = img.full_height = h;
  img.pixels.assign(size_t(w) * h * 4, 0.5f);
  img.scene_referred = true;
  return img;
}

TEST(Drain, StalePicturesAreDroppedAndTheActiveOneUploaded) {
  auto engine = Engine::new_headless();
  ASSERT_TRUE(engine) << engine.error().text();
  ImGuiContext* ctx = ImGui::CreateContext();
  QuenloryApp app;
  app.engine = std::move(*engine);
  WorkerChannel ch = WorkerChannel::make();
  app.worker_tx = ch.tx;
  app.worker_rx = std::move(ch.rx);
  app.active_photo = 2;
  app.busy_note = "Opening a.jpg\xE2\x80\xA6";

  // Sent from another thread, as the loaders do.
  std::thread([tx = app.worker_tx] {
    tx.send(ActiveImageMsg{grey(8, 6), 1});
    tx.send(ThumbMsg{std::vector<uint8_t>(4 * 4 * 4, 200), 7, 4, 4});
  }).join();
  app.thumb_pending = {7};
  app.drain_workers(ctx);
  EXPECT_TRUE(app.busy_note.empty());
  EXPECT_FALSE(app.src_tex);
  EXPECT_FALSE(app.rerender);
  EXPECT_TRUE(app.thumb_pending.empty());
  ASSERT_EQ(app.thumb_textures.count(7), 1u);
  EXPECT_EQ(app.thumb_textures.at(7).width, 4u);
  EXPECT_TRUE(app.repaint_at);

  app.aux_pending = {3};
  app.worker_tx.send(ActiveImageMsg{grey(8, 6), 2});
  app.drain_workers(ctx);
  ASSERT_TRUE(app.src_tex);
  EXPECT_EQ(app.src_tex->width, 8u);
  EXPECT_EQ(app.src_photo, 2);
  EXPECT_TRUE(app.src_scene);
  EXPECT_TRUE(app.rerender);
  EXPECT_TRUE(app.aux_pending.empty());  // a new photo's maps start afresh
  ASSERT_TRUE(app.active_image);
  EXPECT_EQ(app.active_image->second->width, 8u);

  // The full-size picture of the same photo keeps its map state.
  app.aux_pending = {3};
  app.worker_tx.send(ActiveImageMsg{grey(16, 12), 2});
  app.drain_workers(ctx);
  EXPECT_EQ(app.src_tex->width, 16u);
  EXPECT_EQ(app.aux_pending.size(), 1u);
  ImGui::DestroyContext(ctx);
}

TEST(Drain, SendFailsOnceTheReceiverIsGone) {
  WorkerSender tx;
  {
    WorkerChannel ch = WorkerChannel::make();
    tx = ch.tx;
    EXPECT_TRUE(tx.send(ThumbMsg{}));
  }
  EXPECT_FALSE(tx.send(ThumbMsg{}));
}

}  // namespace
}  // namespace quenlory
