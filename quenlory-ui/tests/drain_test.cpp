// Draining worker results: stale pictures are dropped, thumbnails become
// textures, and a channel whose receiver is gone refuses messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "codecs/frame_pool.h"
#include "ui/app/app.h"
#include "ui_fixture.h"

namespace quenlory {
namespace {

// Follows worker results from the channel into the app. A test sends a message through the sender,
// from its own thread or another, and then calls drain_workers, which applies what is queued to
// the app's state. Pictures, frames and maps carry a photo id, so active_photo has to be set
// before the drain: a matching id is taken in and another one is dropped. Played frames also hand
// their storage back to a pool. The last test needs no app, just the two ends of a channel.
LinearImage grey(uint32_t w, uint32_t h) {
  LinearImage img;
  img.width = img.full_width = w;
  img.height = img.full_height = h;
  // Four floats per pixel, so grey(8, 6) holds 8 * 6 * 4 = 192 values. Widening w first keeps the
  // product out of 32-bit arithmetic.
  img.pixels.assign(size_t(w) * h * 4, 0.5f);
  img.scene_referred = true;
  return img;
}

TEST(Drain, StalePicturesAreDroppedAndTheActiveOneUploaded) {
  test_ui::DrainingApp d;
  ASSERT_TRUE(d.app.engine) << d.engine_error;
  QuenloryApp& app = d.app;
  ImGuiContext* ctx = d.ctx;
  app.active_photo = 2;
  app.busy_note = "Opening a.jpg\xE2\x80\xA6";

  // Sent from another thread, as the loaders do.
  std::thread([tx = app.worker_tx] {
    // Photo 1 is not the active photo 2, which makes this picture stale. The thumbnail after it
    // carries its own id, 7, and is used whichever photo is open.
    tx.send(ActiveImageMsg{grey(8, 6), 1});
    tx.send(ThumbMsg{std::vector<uint8_t>(4 * 4 * 4, 200), 7, 4, 4});
  }).join();
  // The thread has been joined, so both messages are already queued and a single drain handles
  // them without waiting.
  app.thumb_pending = {7};
  app.drain_workers(ctx);
  // Even a dropped picture ends the note; it just leaves no texture and asks for no new render.
  EXPECT_TRUE(app.busy_note.empty());
  EXPECT_FALSE(app.src_tex);
  EXPECT_FALSE(app.rerender);
  EXPECT_TRUE(app.thumb_pending.empty());
  ASSERT_EQ(app.thumb_textures.count(7), 1u);
  EXPECT_EQ(app.thumb_textures.at(7).width, 4u);
  EXPECT_TRUE(app.repaint_at);

  // Seeded so that the switch to photo 2 has something to clear.
  app.aux_pending = {Aux::Sky};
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
  app.aux_pending = {Aux::Sky};
  // The id equals src_photo, so the texture grows from 8 to 16 wide while the pending map stays.
  app.worker_tx.send(ActiveImageMsg{grey(16, 12), 2});
  app.drain_workers(ctx);
  EXPECT_EQ(app.src_tex->width, 16u);
  EXPECT_EQ(app.aux_pending.size(), 1u);
}

// Played frames become the source picture, and each one's storage goes back
// to the player's pool once the next one replaces it.
TEST(Drain, PlayedFramesGiveTheirPicturesBackToThePool) {
  test_ui::DrainingApp d;
  ASSERT_TRUE(d.app.engine) << d.engine_error;
  QuenloryApp& app = d.app;
  app.active_photo = 3;
  auto pool = video::FramePool::make();
  const std::vector<uint8_t> planes(video::yuv420_size(8, 6), 180);
  SharedImage first = pool->convert_yuv420(8, 6, planes, {});
  // Taken before the move, so that the later check can tell the very same buffer from a copy of
  // it.
  const float* storage = first->pixels.data();
  app.worker_tx.send(VideoFrameMsg{std::move(first), 3});
  app.drain_workers(d.ctx);
  ASSERT_TRUE(app.src_tex);
  EXPECT_EQ(app.src_tex->width, 8u);
  ASSERT_TRUE(app.active_image);
  EXPECT_EQ(app.active_image->second->pixels.data(), storage);
  EXPECT_EQ(pool->spares(), 0u);
  // Replacing the first frame lets go of its picture, and the spares go from 0 to 1.
  app.worker_tx.send(VideoFrameMsg{pool->convert_yuv420(8, 6, planes, {}), 3});
  app.drain_workers(d.ctx);
  EXPECT_EQ(pool->spares(), 1u);
  // Another photo's frame is let go at once.
  app.worker_tx.send(VideoFrameMsg{pool->convert_yuv420(8, 6, planes, {}), 4});
  app.drain_workers(d.ctx);
  // Still 1 and not 2: the third conversion used up the spare, and the drain gave it back when it
  // dropped the frame for photo 4.
  EXPECT_EQ(pool->spares(), 1u);
  EXPECT_EQ(app.active_image->first, 3);
}

// Builds the app by hand around a headless engine and a fresh channel, with photo 5 active.
// deliver() sends one message and drains at once, so the checks after it see the effect of that
// message alone.
class DrainMaps : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = Engine::new_headless();
    ASSERT_TRUE(made) << made.error().text();
    ctx = ImGui::CreateContext();
    app.engine = std::move(*made);
    WorkerChannel ch = WorkerChannel::make();
    app.worker_tx = ch.tx;
    app.worker_rx = std::move(ch.rx);
    app.active_photo = 5;
  }
  void TearDown() override { ImGui::DestroyContext(ctx); }
  void deliver(WorkerMsg m) {
    app.worker_tx.send(std::move(m));
    app.drain_workers(ctx);
  }
  ImGuiContext* ctx = nullptr;
  QuenloryApp app;
};

TEST_F(DrainMaps, MapsFailuresAndTheWorkingNote) {
  app.busy_note = "Finding Sky\xE2\x80\xA6";
  app.aux_pending = {Aux::Sky, Aux::Depth, Aux::Subject};
  ai::GrayMap map{std::vector<uint8_t>(6, 128), 3, 2};
  // Maps beyond the requested kind leave the pending set as well.
  deliver(AuxMapsMsg{{{Aux::Depth, map}, {Aux::Subject, map}}, 5, Aux::Depth});
  EXPECT_EQ(app.aux_pending, std::set<Aux>{Aux::Sky});
  EXPECT_EQ(app.aux_state.maps.count(Aux::Subject), 1u);
  // Sky is still pending, so the note has to stay.
  EXPECT_FALSE(app.busy_note.empty());
  // A stale map changes nothing of the photo.
  deliver(AuxMapsMsg{{{Aux::Sky, map}}, 4, Aux::Sky});
  EXPECT_EQ(app.aux_state.maps.count(Aux::Sky), 0u);

  deliver(AuxFailedMsg{"no model file", 5, Aux::Sky});
  EXPECT_EQ(app.status, "Sky map unavailable: no model file");
  EXPECT_EQ(app.aux_failed, std::set<Aux>{Aux::Sky});
  EXPECT_TRUE(app.busy_note.empty());  // the last pending map is done
}

TEST_F(DrainMaps, SavedFilesJoinTheLibraryOrSaySoWithThePath) {
  char tmpl[] = "/tmp/qdrain-XXXXXX";
  // mkdtemp writes the final name into its argument, which is why tmpl is a writable array and not
  // a pointer to a literal.
  const std::filesystem::path dir = mkdtemp(tmpl);
  auto opened = Catalog::open(dir / "catalog.sqlite");
  ASSERT_TRUE(opened);
  app.catalog.emplace(std::move(*opened));
  const std::filesystem::path out = dir / "merged.png";
  ASSERT_EQ(std::system(("convert -size 8x6 xc:orange '" + out.string() + "'").c_str()), 0);
  deliver(JobFileMsg{out});
  EXPECT_EQ(app.status, "Saved merged.png to the library");
  EXPECT_EQ(app.photos.size(), 1u);

  app.merging = true;
  // The note's format goes with the 16 passed here and not with the file's extension, hence
  // "16-bit TIFF" for a .png name.
  deliver(MergeDoneMsg{MergeSaved{grey(4, 3), "HDR of 3 photos", out, 16}});
  EXPECT_FALSE(app.merging);
  EXPECT_TRUE(app.merge_preview);
  EXPECT_EQ(app.merge_note,
            "HDR of 3 photos \xC2\xB7 saved merged.png (16-bit TIFF) to the library");

  app.status.clear();
  // With no catalog the file cannot join the library, so the note has to name its full path.
  app.catalog.reset();
  deliver(MergeDoneMsg{MergeSaved{grey(4, 3), "Panorama", out, 8}});
  // rfind from position 0 can match at the start alone, which makes this a prefix check and leaves
  // the reason after the colon open.
  EXPECT_EQ(
      app.merge_note.rfind(
          "Panorama \xC2\xB7 saved " + out.string() + " but could not add it to the library: ", 0),
      0u)
      << app.merge_note;
  EXPECT_TRUE(app.status.empty());
  deliver(MergeDoneMsg{err(std::string("The photos do not overlap"))});
  EXPECT_EQ(app.merge_note, "The photos do not overlap");
  std::filesystem::remove_all(dir);
}

TEST(Drain, SendFailsOnceTheReceiverIsGone) {
  // Declared outside the block so that the sender outlives the channel, whose receiver goes at the
  // closing brace.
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
