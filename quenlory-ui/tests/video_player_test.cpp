// Video playback: frame sizes, start points and texts of the strip on ffmpeg
// testsrc2 clips, frames of the play worker, and seeks that come back late.
#include <gtest/gtest.h>

#include <future>

#include "photo_fixtures.h"
#include "ui/screens/develop/video_ui.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using test_photos::Folder;

// Renders ffmpeg's testsrc2 pattern into dir/name and returns that path. At the default 2 frames a
// second a five-second clip holds just ten frames, so encoding stays quick. A failed ffmpeg run is
// recorded as a test failure, but the path is returned all the same, so callers go on to their own
// assertions.
fs::path clip(const fs::path& dir, const std::string& name, const std::string& size, int seconds,
              int rate = 2) {
  const fs::path out = dir / name;
  EXPECT_TRUE(test_photos::sh(
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=" + std::to_string(rate) +
      ":duration=" + std::to_string(seconds) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p " +
      test_shell::sq(out.string())));
  return out;
}

TEST(VideoPlayer, SizesTimesAndFacts) {
  // Width and height, then the expected playing size. 3840x2160 shrinks by three to 1280x720,
  // while 1281x721 would scale to about 1280x720.4 and ends on the even 720. An upright 720x1280
  // stays as it is. Tiny pictures still give two even sides: 3 goes down to 2 and 1 goes up to 2.
  const struct {
    uint32_t w, h, pw, ph;
  } sizes[] = {{3840, 2160, 1280, 720}, {1280, 720, 1280, 720}, {1281, 721, 1280, 720},
               {720, 1280, 720, 1280},  {3, 3, 2, 2},           {1, 1, 2, 2}};
  for (const auto& s : sizes)
    EXPECT_EQ(video_ui::play_size(s.w, s.h), std::make_pair(s.pw, s.ph)) << s.w << "x" << s.h;
  // Seconds are cut, not rounded, so 3.99 reads 0:03. A negative position counts as zero, and
  // minutes run on past 59: 3600 seconds read 60:00.
  const struct {
    double position, duration;
    const char* text;
  } times[] = {{65.9, 125, "1:05 / 2:05"},
               {0, 10, "0:00 / 0:10"},
               {3.99, 10, "0:03 / 0:10"},
               {-1, 0.5, "0:00 / 0:00"},
               {600, 3600, "10:00 / 60:00"}};
  for (const auto& t : times) EXPECT_EQ(video_ui::time_text(t.position, t.duration), t.text);
  video::VideoInfo f;
  f.width = 1920;
  f.height = 1080;
  f.fps = 29.97;
  // The literal is split after \x97 because a hex escape takes every hex digit that follows it, so
  // the digits of 1080 would become part of the escape.
  EXPECT_EQ(video_ui::facts_text(f),
            "1920\xC3\x97"
            "1080 \xC2\xB7 30 fps");
}

TEST(VideoPlayer, ProbedClipsStartAtATenthOrOneSecond) {
  Folder f("video-probe");
  const fs::path ten = clip(f.dir, "ten.mp4", "3840x2160", 10, 1);
  const fs::path five = clip(f.dir, "five.mp4", "1281x721", 5);
  video_ui::VideoPlayer a = video_ui::make_player(1, ten.string());
  // probe holds either the facts or an error text. The std::get in the message is evaluated just
  // when the assertion fails, which is when the text is there.
  ASSERT_TRUE(a.facts()) << std::get<std::string>(a.probe);
  EXPECT_DOUBLE_EQ(a.position, 1.0);
  EXPECT_EQ(a.facts()->width, 3840u);
  video_ui::VideoPlayer b = video_ui::make_player(2, five.string());
  ASSERT_TRUE(b.facts());
  // A tenth of five seconds is 0.5. The tolerance allows for a container duration that is not
  // exactly five seconds, and the strip still shows 0:00 because the fraction is cut.
  EXPECT_NEAR(b.position, 0.5, 0.01);
  EXPECT_EQ(video_ui::time_text(b.position, b.facts()->duration), "0:00 / 0:05");
  // A file ffprobe cannot read: its error text, no facts.
  const fs::path broken = f.dir / "broken.mp4";
  test_photos::sh("printf 'not a video' > " + test_shell::sq(broken.string()));
  video_ui::VideoPlayer c = video_ui::make_player(3, broken.string());
  EXPECT_FALSE(c.facts());
  EXPECT_FALSE(std::get<std::string>(c.probe).empty());
}

TEST(VideoPlayer, PlayStreamsFramesAtTheCappedSizeUntilPaused) {
  Folder f("video-play");
  const fs::path path = clip(f.dir, "odd.mp4", "1281x721", 5, 10);
  WorkerChannel ch = WorkerChannel::make();
  video_ui::VideoPlayer v = video_ui::make_player(7, path.string());
  ASSERT_TRUE(v.facts());
  v.position = v.facts()->duration;  // within 0.05 s of the end: from the start again
  video_ui::start_play(ch.tx, v);
  EXPECT_TRUE(v.playing());
  // Playing on from the clip's end would leave nothing to show, so start_play moves the start back
  // to zero.
  EXPECT_EQ(v.start_position, 0.0);
  std::optional<VideoFrameMsg> frame;
  ASSERT_TRUE(test_photos::wait_for([&] {
    // One message is taken per poll and other kinds are thrown away, so the wait ends at the first
    // frame whatever else arrives before it.
    if (auto m = ch.rx.try_recv())
      if (auto* vf = std::get_if<VideoFrameMsg>(&*m)) frame = std::move(*vf);
    return frame.has_value();
  }));
  EXPECT_EQ(frame->photo_id, 7);
  ASSERT_TRUE(frame->picture);
  EXPECT_EQ(frame->picture->width, 1280u);
  EXPECT_EQ(frame->picture->height, 720u);
  // Pause: the resting picture is the last one that arrives.
  video_ui::stop_playing(v);
  // Frames sent before the stop may still be queued ahead of the seek's picture. The loop below
  // therefore keeps just the newest message and waits until that one is an ActiveImageMsg.
  video_ui::seek(ch.tx, v, 2560, false);
  std::optional<WorkerMsg> last;
  ASSERT_TRUE(test_photos::wait_for([&] {
    while (auto m = ch.rx.try_recv()) last = std::move(m);
    return last && std::holds_alternative<ActiveImageMsg>(*last);
  }));
  // At the clip's ten frames a second, a play worker that was still running would send about three
  // more frames in this time.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(ch.rx.try_recv());
}

TEST(VideoPlayer, AnOlderSeekThatEndsLateIsDropped) {
  Folder f("video-seek");
  const fs::path path = clip(f.dir, "seek.mp4", "320x180", 5);
  WorkerChannel ch = WorkerChannel::make();
  video_ui::VideoPlayer v = video_ui::make_player(9, path.string());
  ASSERT_TRUE(v.facts());
  // The promise is a gate that holds the first seek back until the second one has delivered, which
  // makes the late arrival certain instead of a matter of timing.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> passed{0};
  // The hook gets the seek's number, counted from 1, and runs before the result is sent. The
  // counter is atomic because two seeks may pass here at the same time as the test reads it.
  v.before_send = [&, released](uint64_t seek) {
    if (seek == 1) released.wait();  // the first seek decodes slowly
    ++passed;
  };
  v.position = 1.0;
  video_ui::seek(ch.tx, v, 2560, false);
  v.position = 3.0;
  video_ui::seek(ch.tx, v, 2560, false);
  std::optional<WorkerMsg> got;
  // Seek 1 still waits at the gate, so the first message to arrive has to come from seek 2.
  ASSERT_TRUE(test_photos::wait_for([&] { return (got = ch.rx.try_recv()).has_value(); }));
  EXPECT_TRUE(std::holds_alternative<ActiveImageMsg>(*got));
  release.set_value();
  // Both seeks have now passed the hook, but it runs ahead of the send. The short sleep after it
  // gives a stale picture time to show up before the channel is checked.
  ASSERT_TRUE(test_photos::wait_for([&] { return passed == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(ch.rx.try_recv());

  // Scrubbing: a second frame seek while one decodes starts nothing.
  v.before_send = nullptr;
  // Setting the flag by hand stands for a decode in progress, so the outcome does not depend on
  // how fast a real one runs.
  v.seek_busy->store(true);
  video_ui::seek(ch.tx, v, 1280, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(ch.rx.try_recv());
}

}  // namespace
}  // namespace quenlory
