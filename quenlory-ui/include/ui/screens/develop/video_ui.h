// Video playback on the edit screen: the player strip (Play/Pause, time,
// position slider, size and rate), the play worker that streams frames from
// ffmpeg at the video's pace, and the seek worker of the slider.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "codecs/frame_pool.h"
#include "codecs/video.h"
#include "ui/app/worker_msg.h"
#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;
}

namespace quenlory::video_ui {

// The order of a player's pictures: every seek and every Play takes the
// next number, and a worker sends only while its number is the newest (and
// a play worker only while its stop flag is clear), under this lock.
struct PictureOrder {
  std::mutex lock;
  uint64_t newest = 0;
};

struct VideoPlayer {
  std::string path;
  std::variant<video::VideoInfo, std::string> probe;  // the facts, or the probe's error text
  std::optional<std::chrono::steady_clock::time_point> play_start;
  double start_position = 0;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> seek_busy = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<PictureOrder> order = std::make_shared<PictureOrder>();
  // The played frames' pictures, handed back by the window as it lets them go.
  std::shared_ptr<video::FramePool> frames = video::FramePool::make();
  int64_t photo = 0;
  double position = 0;
  // Test seam: runs in a seek worker after its decode, before it may send.
  std::function<void(uint64_t seek)> before_send;

  const video::VideoInfo* facts() const { return std::get_if<video::VideoInfo>(&probe); }
  bool playing() const { return play_start.has_value(); }
};

// A player for the video, probed once: it rests at min(duration / 10, 1 s).
VideoPlayer make_player(int64_t photo, const std::string& path);

// The play frame size: the longer side at most 1280, even sides, at least 2.
std::pair<uint32_t, uint32_t> play_size(uint32_t width, uint32_t height);
// "1:05 / 2:05".
std::string time_text(double position, double duration);
// "1280×720 · 30 fps".
std::string facts_text(const video::VideoInfo& facts);

// Ends playback: the play start cleared, the worker's stop flag set.
void stop_playing(VideoPlayer& player);
// Plays from the position (from 0 within 0.05 s of the end) on a new worker.
void start_play(const WorkerSender& tx, VideoPlayer& player);
// A seek worker for the position: a scrubbing frame (at most one decode in
// flight) or the resting picture, which always starts.
void seek(const WorkerSender& tx, VideoPlayer& player, uint32_t longest_edge, bool as_video_frame);
// The position of a playing player at `now`; reaching the end stops it.
void advance(VideoPlayer& player, std::chrono::steady_clock::time_point now);

// Keeps the application's player on the active photo when it is a video of
// the library list; true when the strip is to be drawn.
bool update_player(QuenloryApp& app);
// The 34-point strip; call after update_player answered true.
void scrubber_panel(QuenloryApp& app, const Palette& p);

}  // namespace quenlory::video_ui
