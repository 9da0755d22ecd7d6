// The video player's state changes and its two workers: the play worker
// paced on a monotonic clock, dropping frames more than 80 ms late, and the
// seek worker, whose picture is sent only while it is the newest asked for.
#include <algorithm>
#include <cmath>
#include <thread>
#include <tuple>

#include "ui/app/app.h"
#include "ui/screens/develop/video_ui.h"

namespace quenlory::video_ui {

namespace {

using Clock = std::chrono::steady_clock;

// Hands out the next picture number under the lock that the workers hold while they check and
// send. Once this returns, a worker with an older number can send nothing more.
uint64_t next_picture(PictureOrder& order) {
  std::lock_guard g(order.lock);
  return ++order.newest;
}

// Everything the play worker needs, copied or shared. The detached thread never touches the
// VideoPlayer, which may be gone before it ends.
struct PlayWork {
  WorkerSender tx;
  std::string path;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<PictureOrder> order;
  std::shared_ptr<video::FramePool> frames;
  uint64_t number = 0;
  double start = 0, fps = 30;
  int64_t photo = 0;
  uint32_t width = 0, height = 0;
  video::YuvLayout layout;
};

void play_worker(PlayWork w) {
  auto reader = video::FrameReader::open(w.path, w.width, w.height, std::nullopt, w.start,
                                         video::FramePixels::Yuv420, w.layout.full_range);
  if (!reader) return;
  const Clock::time_point t0 = Clock::now();
  std::vector<uint8_t> bytes;
  for (uint64_t count = 0; !w.stop->load(); ++count) {
    if (!reader->next_frame(bytes)) break;
    // Each due time is counted from t0 and not from the previous frame, so small delays do not add
    // up. At 25 fps, frame 50 is due 2 seconds after t0.
    const auto due = t0 + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(double(count) / w.fps));
    // The count still goes up for a dropped frame, which keeps later frames on schedule. Dropping
    // saves the conversion and the send, not the read.
    if (Clock::now() > due + std::chrono::milliseconds(80)) continue;  // late: dropped unseen
    std::this_thread::sleep_until(due);
    SharedImage shared = w.frames->convert_yuv420(w.width, w.height, bytes, w.layout);
    // Taken only after the wait and the conversion, and held through the send, so no stop or newer
    // number can slip in between check and send.
    std::lock_guard g(w.order->lock);
    // A Pause, a seek or a new Play since this worker began: nothing more of it shows.
    if (w.stop->load() || w.order->newest != w.number) break;
    if (!w.tx.send(VideoFrameMsg{std::move(shared), w.photo})) break;
  }
}

}  // namespace

VideoPlayer make_player(int64_t photo, const std::string& path) {
  VideoPlayer player;
  player.path = path;
  player.photo = photo;
  auto facts = video::probe_video(path);
  if (facts) {
    // The first picture comes from a tenth of the way in, at most 1 second: 0.4 for a 4 second
    // video, 1.0 for a minute. It is read before the facts are moved away.
    player.position = std::min(0.1 * facts->duration, 1.0);
    player.probe = std::move(*facts);
  } else {
    player.probe = facts.error().text();
  }
  return player;
}

// Fits the longer side to 1280 without enlarging: 1920 by 1080 becomes 1280 by 720. Sides are
// rounded down to even numbers, as 4:2:0 colour is stored at half size, and never fall below 2;
// 641 by 361 gives 640 by 360.
std::pair<uint32_t, uint32_t> play_size(uint32_t width, uint32_t height) {
  const uint32_t longest = std::max(width, height);
  const double s = longest > 1280 ? 1280.0 / double(longest) : 1.0;
  const auto side = [s](uint32_t v) {
    const auto r = uint32_t(std::llround(s * double(v))) & ~1u;
    return std::max(r, 2u);
  };
  return {side(width), side(height)};
}

// Drops fractions and shows negative times as 0:00. Minutes do not roll over into hours, so 3725
// seconds reads 62:05.
std::string time_text(double position, double duration) {
  const auto clock = [](double v) {
    const auto secs = uint64_t(std::floor(std::max(v, 0.0)));
    const uint64_t s = secs % 60;
    return std::to_string(secs / 60) + ":" + (s < 10 ? "0" : "") + std::to_string(s);
  };
  return clock(position) + " / " + clock(duration);
}

std::string facts_text(const video::VideoInfo& f) {
  return std::to_string(f.width) + "\xC3\x97" + std::to_string(f.height) + " \xC2\xB7 " +
         std::to_string(std::llround(f.fps)) + " fps";
}

// The flag is raised under the order lock, so after this returns the old play worker can send no
// further frame.
void stop_playing(VideoPlayer& player) {
  player.play_start.reset();
  std::lock_guard g(player.order->lock);
  player.stop->store(true);
}

void start_play(const WorkerSender& tx, VideoPlayer& player) {
  const video::VideoInfo* f = player.facts();
  if (!f) return;
  // Play within the last 0.05 seconds starts over from the beginning.
  if (player.position >= f->duration - 0.05) player.position = 0;
  // Must come before the new flag is made, as it raises the flag the old worker holds. Each run
  // gets its own flag; setting the old one back to false could let the old worker carry on.
  stop_playing(player);
  player.stop = std::make_shared<std::atomic<bool>>(false);
  player.play_start = Clock::now();
  player.start_position = player.position;
  PlayWork work;
  work.tx = tx;
  work.path = player.path;
  work.stop = player.stop;
  work.order = player.order;
  work.frames = player.frames;
  // Taking a number also outdates any seek still decoding, so its picture cannot appear during
  // playback.
  work.number = next_picture(*player.order);
  work.start = player.position;
  work.fps = f->fps;
  work.photo = player.photo;
  std::tie(work.width, work.height) = play_size(f->width, f->height);
  work.layout = video::frame_layout(*f, work.width, work.height);
  std::thread(play_worker, std::move(work)).detach();
}

void seek(const WorkerSender& tx, VideoPlayer& player, uint32_t longest_edge, bool as_video_frame) {
  // Lets one video-frame seek run at a time and drops requests made meanwhile. The return comes
  // before a number is taken; otherwise a dropped request would outdate the picture still being
  // decoded.
  if (as_video_frame && player.seek_busy->exchange(true)) return;
  const uint64_t number = next_picture(*player.order);
  std::thread([tx, path = player.path, busy = player.seek_busy, order = player.order,
               at = player.position, photo = player.photo, longest_edge, as_video_frame,
               hook = player.before_send, number] {
    // Decoding runs outside the lock, so a slow seek does not hold up other workers or a Pause.
    auto picture = video::decode_frame(path, at, longest_edge);
    if (hook) hook(number);
    if (picture) {
      std::lock_guard g(order->lock);
      if (order->newest == number) {
        if (as_video_frame)
          tx.send(VideoFrameMsg{std::make_shared<const LinearImage>(std::move(*picture)), photo});
        else
          tx.send(ActiveImageMsg{std::move(*picture), photo});
      }
    }
    // Cleared even when decoding failed or the picture was outdated; otherwise all later
    // video-frame seeks would be refused.
    if (as_video_frame) busy->store(false);
  }).detach();
}

// Works the position out from the start point and the clock, so uneven frame times add no error.
// At the end it stops with the position on the duration, which makes the next start_play begin at
// 0.
void advance(VideoPlayer& player, Clock::time_point now) {
  const video::VideoInfo* f = player.facts();
  if (!f || !player.play_start) return;
  const double elapsed =
      std::max(std::chrono::duration<double>(now - *player.play_start).count(), 0.0);
  player.position = std::min(player.start_position + elapsed, f->duration);
  if (player.position >= f->duration) stop_playing(player);
}

bool update_player(QuenloryApp& app) {
  const Photo* photo = app.active_photo ? app.listed_photo(*app.active_photo) : nullptr;
  const bool video = photo && photo->kind == PhotoKind::Video;
  if (app.video_player && (!video || app.video_player->photo != photo->id)) {
    // Dropping the player alone would not end playback, because the worker shares ownership of its
    // flag and order.
    if (app.video_player->playing()) stop_playing(*app.video_player);
    app.video_player.reset();
  }
  if (!video) return false;
  // The file is probed only when a player is made, not on each call for the same video.
  if (!app.video_player)
    app.video_player = std::make_shared<VideoPlayer>(make_player(photo->id, photo->path));
  return true;
}

}  // namespace quenlory::video_ui
