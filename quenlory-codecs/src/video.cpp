// Video through ffmpeg and ffprobe: finding the programs, probing, frame
// decoding through a pipe and encoding frames fed on standard input.
#include "codecs/video.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "contract/json.h"
#include "video_process.h"

namespace quenlory::video {
namespace {

// Runs ffmpeg and ffprobe as child processes and exchanges raw frames with them over pipes.
// probe_video turns ffprobe's JSON into a VideoInfo, whose size, range and chroma siting
// decode_frame uses to read and convert a single picture. FrameReader has a thread that reads
// ahead from ffmpeg's output into a short queue emptied by next_frame. VideoWriter goes the other
// way: create picks an encoder and starts ffmpeg, write_rgba8 feeds it, and finish must follow the
// last frame to complete the file, as destruction kills the child.
const char* const kMissing =
    "Video needs ffmpeg. Install it (e.g. `apt install ffmpeg`) or place ffmpeg next to Quenlory.";
const char* const kRenderNode = "/dev/dri/renderD128";

bool is_file(const std::filesystem::path& p) {
  struct stat st;
  // stat follows symbolic links, so a linked program counts while a directory of that name does
  // not.
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first hit wins, in this order: the folder of the running program, its bin folder, the
// entries of PATH, then two usual system folders. A copy placed beside the program therefore beats
// an installed one.
std::optional<std::string> find_tool(const char* name) {
  std::vector<std::filesystem::path> dirs;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) {
    dirs.push_back(exe.parent_path());
    dirs.push_back(exe.parent_path() / "bin");
  }
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (true) {
      const size_t colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      if (!entry.empty())
        dirs.emplace_back(std::string(entry));  // an empty entry would mean the current folder
      // No colon left means the entry just taken was the last.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  dirs.emplace_back("/usr/local/bin");
  dirs.emplace_back("/usr/bin");
  for (const auto& d : dirs)
    if (is_file(d / name)) return (d / name).string();
  return std::nullopt;
}

const std::optional<std::string>& ffmpeg() {
  // Searched once, at the first call; a program installed later is not noticed until the next
  // start.
  static const std::optional<std::string> p = find_tool("ffmpeg");
  return p;
}

const std::optional<std::string>& ffprobe() {
  static const std::optional<std::string> p = find_tool("ffprobe");
  return p;
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The whole text must be a number apart from white space around it: " 25 " gives 25, while "25
// fps", "inf" and an empty text give nothing.
std::optional<double> number_text(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  const std::string t(s);
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// ffprobe writes some numbers as JSON strings, durations among them, so both forms are accepted.
std::optional<double> number_or_text(const JsonValue* j) {
  if (!j) return std::nullopt;
  if (j->is_number()) return j->as_f64();
  if (const std::string* s = j->as_string()) return number_text(*s);
  return std::nullopt;
}

// Reads a fraction such as "30000/1001", about 29.97, or a plain number. The "0/0" of an unknown
// rate gives nothing, so the caller can try the next source.
std::optional<double> rate(const JsonValue* j) {
  if (!j || !j->is_string()) return std::nullopt;
  const std::string_view s = *j->as_string();
  const size_t slash = s.find('/');
  auto n = number_text(s.substr(0, slash));
  auto d = slash == std::string_view::npos ? std::optional<double>(1.0)
                                           : number_text(s.substr(slash + 1));
  if (!n || !d || !(*n > 0) || !(*d > 0)) return std::nullopt;
  return *n / *d;
}

uint32_t even_side(double v) {
  uint32_t s = uint32_t(std::round(v)) & ~1u;
  return s <= 2 ? 2 : s;
}

// Writes everything; SIGPIPE is held back for this thread so a quit child gives EPIPE.
// Returns 0, or the errno of the failed write.
int write_all(int fd, const uint8_t* data, size_t n) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  // Blocked before the first write, so a reader that has gone away shows up as an error code and
  // does not end the whole program.
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  int failure = 0;
  while (n > 0) {
    // A pipe may take just part of the data, so the loop goes on from where the last write
    // stopped.
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      failure = w < 0 && errno ? errno : EPIPE;
      break;
    }
    data += w;
    n -= size_t(w);
  }
  if (failure) {
    // The failed write may have left a SIGPIPE pending. It is taken off with a zero timeout, which
    // never waits, because restoring the old mask would otherwise deliver it.
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return failure;
}

}  // namespace

// The absolute path and the "file:" prefix keep ffmpeg from reading a name as something else:
// "-a.mp4" would look like an option and "a:b.mp4" like a protocol.
std::string ffmpeg_path_arg(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) abs = path;
  return "file:" + abs.string();
}

bool is_video_path(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  // A leading dot alone marks a hidden file, so ".mp4" has no extension, while "Clip.MOV" is
  // accepted.
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext == "mp4" || ext == "mov" || ext == "m4v";
}

// Gives nothing when the text is not the expected JSON or when no video stream with a whole-number
// width and height is listed first. Other missing fields fall back to defaults.
std::optional<VideoInfo> parse_ffprobe_json(std::string_view text) {
  auto root = parse_json(text);
  if (!root || !root->is_object()) return std::nullopt;
  const JsonValue* streams = root->find("streams");
  if (!streams || !streams->is_array()) return std::nullopt;
  const JsonValue* video = nullptr;
  const JsonValue* audio = nullptr;
  for (const JsonValue& s : *streams->as_array()) {
    const JsonValue* type = s.find("codec_type");
    if (!type || !type->is_string()) continue;
    // The first stream of each kind is used; later ones are ignored.
    if (!video && *type->as_string() == "video") video = &s;
    if (!audio && *type->as_string() == "audio") audio = &s;
  }
  if (!video) return std::nullopt;
  auto dim = [&](const char* key) -> std::optional<uint32_t> {
    const JsonValue* j = video->find(key);
    auto v = j && j->is_integer() ? j->as_u64() : std::nullopt;
    if (!v || *v > UINT32_MAX) return std::nullopt;
    return uint32_t(*v);
  };
  auto w = dim("width"), h = dim("height");
  if (!w || !h) return std::nullopt;
  VideoInfo info;
  info.width = *w;
  info.height = *h;

  // The display matrix in the side data comes first; the older "rotate" tag, which is text, is
  // read only without it.
  std::optional<double> rotation;
  if (const JsonValue* sd = video->find("side_data_list"); sd && sd->is_array())
    for (const JsonValue& e : *sd->as_array())
      if (const JsonValue* r = e.find("rotation"); r && r->is_number()) {
        rotation = r->as_f64();
        break;
      }
  if (!rotation)
    if (const JsonValue* tags = video->find("tags"))
      if (const JsonValue* r = tags->find("rotate"); r && r->is_string())
        rotation = number_text(*r->as_string());
  bool turned = false;
  if (rotation && std::isfinite(*rotation)) {
    const double whole = std::round(*rotation);
    // True for odd quarter turns in either direction: -90 and 270 both leave 90 after the
    // remainder, while 180 leaves 0 and keeps the sides as they are.
    turned = std::fabs(std::fmod(std::fabs(whole), 180.0) - 90.0) < 0.5;
    if (turned) std::swap(info.width, info.height);
  }

  // The average rate is preferred, then the nominal one, then 30. The clamp keeps the result
  // between 1 and 240 frames a second.
  auto fps = rate(video->find("avg_frame_rate"));
  if (!fps) fps = rate(video->find("r_frame_rate"));
  info.fps = std::clamp(fps.value_or(30.0), 1.0, 240.0);

  // The container's duration goes before the stream's own; 0 means that neither is known.
  std::optional<double> duration;
  if (const JsonValue* format = root->find("format"))
    duration = number_or_text(format->find("duration"));
  if (!duration) duration = number_or_text(video->find("duration"));
  info.duration = duration.value_or(0.0);

  auto field = [&](const char* key) -> std::string_view {
    const JsonValue* j = video->find(key);
    return j && j->is_string() ? std::string_view(*j->as_string()) : std::string_view();
  };
  // Untagged streams get BT.601, as ffmpeg's own conversion gives them.
  const std::string_view space = field("color_space");
  if (space == "bt709")
    info.yuv.matrix = YuvMatrix::Bt709;
  else if (space == "bt2020nc" || space == "bt2020c")
    info.yuv.matrix = YuvMatrix::Bt2020;
  info.yuv.full_range = field("color_range") == "pc" || field("pix_fmt").starts_with("yuvj");
  const std::string_view siting = field("chroma_location");
  // An unnamed siting counts as "left", the usual MPEG-2 and H.264 position: on the luma column
  // but between two rows. For a quarter turn the two flags change places along with the sides.
  info.yuv.cosited_x = siting != "center" && siting != "top" && siting != "bottom";
  info.yuv.cosited_y = siting == "topleft" || siting == "top";
  // ffmpeg turns the planes themselves, columns becoming rows.
  if (turned) std::swap(info.yuv.cosited_x, info.yuv.cosited_y);

  if (audio)
    if (const JsonValue* name = audio->find("codec_name"); name && name->is_string())
      info.audio_codec = *name->as_string();
  return info;
}

CodecResult<VideoInfo> probe_video(const std::filesystem::path& path) {
  const auto& tool = ffprobe();
  if (!tool) return err(CodecError::unsupported(kMissing));
  auto child = spawn(*tool,
                     {"-v", "error", "-print_format", "json", "-show_streams", "-show_format",
                      ffmpeg_path_arg(path)},
                     Stream::Null, Stream::Pipe, Stream::Null);
  if (!child) return err(child.error());
  // Read to the end before waiting; a child blocked on a full pipe would never exit. The exit
  // status is not looked at, as the JSON itself decides.
  const std::string out = read_all(child->out);
  wait_child(child->pid);
  auto info = parse_ffprobe_json(out);
  if (!info) return err(CodecError::unsupported("Not a readable video: " + path.string()));
  return *info;
}

std::vector<std::string> decode_args(const std::filesystem::path& path, uint32_t width,
                                     uint32_t height, std::optional<uint32_t> limit, double start,
                                     FramePixels pixels, bool full_range) {
  // "-ss" stands before "-i", so ffmpeg seeks in the input and does not decode and drop everything
  // before the start. Negative starts become 0.
  std::vector<std::string> a = {"-v",
                                "error",
                                "-nostdin",
                                "-ss",
                                fixed(std::max(start, 0.0), 3),
                                "-i",
                                ffmpeg_path_arg(path),
                                "-an",
                                "-sn"};
  if (limit) a.insert(a.end(), {"-frames:v", std::to_string(*limit)});
  std::string scale =
      "scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=bicubic";
  // Planes go out at limited range, as the conversion reads them; asked only
  // of full-range streams, as it makes the scaler run on every frame.
  if (pixels == FramePixels::Yuv420 && full_range) scale += ":out_range=tv";
  // Raw frames leave on standard output one after another without headers, so the reader has to
  // know the size of a frame from width, height and format.
  a.insert(a.end(), {"-vf", scale, "-f", "rawvideo", "-pix_fmt",
                     pixels == FramePixels::Yuv420 ? "yuv420p" : "rgba", "-"});
  return a;
}

void linear_from_rgba8(uint32_t width, uint32_t height, std::span<const uint8_t> rgba,
                       LinearImage& im) {
  // The sRGB curve for the 256 possible samples, built at the first call and shared by later ones.
  static const std::array<float, 256> lut = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const float c = float(i) / 255.0f;
      t[size_t(i)] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }
    return t;
  }();
  const float* m = colour::kRec709ToRec2020;
  im.width = im.full_width = width;
  im.height = im.full_height = height;
  // Input that is too short converts as far as it goes: 40 bytes for a 4 by 4 picture fill 10
  // pixels, and the other 6 become zero.
  const size_t n = std::min(size_t(width) * height, rgba.size() / 4);
  // An image of the right size keeps its storage, which spares an allocation a frame during
  // playback.
  if (im.pixels.size() != size_t(width) * height * 4) im.pixels.resize(size_t(width) * height * 4);
  std::fill(im.pixels.begin() + std::ptrdiff_t(n * 4), im.pixels.end(), 0.0f);
  const uint8_t* in = rgba.data();
  float* px = im.pixels.data();
  // A playing video converts every frame: spread over the pool.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 16384), [&](const auto& range) {
    for (size_t i = range.begin(); i < range.end(); ++i) {
      const uint8_t* s = in + i * 4;
      const float r = lut[s[0]], g = lut[s[1]], b = lut[s[2]];
      float* o = px + i * 4;
      o[0] = m[0] * r + m[1] * g + m[2] * b;
      o[1] = m[3] * r + m[4] * g + m[5] * b;
      o[2] = m[6] * r + m[7] * g + m[8] * b;
      // Alpha is only scaled to 0..1, without the curve.
      o[3] = float(s[3]) * (1.0f / 255.0f);
    }
  });
}

LinearImage linear_from_rgba8(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
  LinearImage im;
  linear_from_rgba8(width, height, rgba, im);
  return im;
}

CodecResult<LinearImage> decode_frame(const std::filesystem::path& path, std::optional<double> at,
                                      std::optional<uint32_t> max_edge) {
  auto info = probe_video(path);
  if (!info) return err(info.error());
  // The 1 keeps the divisor below from being zero for a stream that reports no size.
  const double longer = std::max({info->width, info->height, 1u});
  double s = 1.0;
  // Pictures are made smaller but never larger. For 1920 by 1080 and a limit of 500, the scaled
  // sides are 500 and 281.25, and even_side makes them 500 by 280.
  if (max_edge && *max_edge > 0 && *max_edge < longer) s = *max_edge / longer;
  const uint32_t fw = even_side(s * info->width), fh = even_side(s * info->height);
  // By default a tenth into the video but at most one second: 0.4 s for a 4 s clip, 1 s for a
  // minute. This also gives 0 when the duration is unknown.
  const double start = at ? *at : std::min(info->duration * 0.1, 1.0);
  std::vector<uint8_t> frame;
  bool got = false;
  // If nothing can be read at the chosen time, for instance past the end, the first frame is
  // tried.
  for (double t : {start, 0.0}) {
    auto reader = FrameReader::open(path, fw, fh, 1, t, FramePixels::Yuv420, info->yuv.full_range);
    if (!reader) return err(reader.error());
    got = reader->next_frame(frame);
    if (got) break;
  }
  if (!got) return err(CodecError::unsupported("No video frame could be read"));
  LinearImage im;
  linear_from_yuv420(fw, fh, frame, frame_layout(*info, fw, fh), im);
  // The full size stays that of the video as shown, not of the reduced frame.
  im.full_width = info->width;
  im.full_height = info->height;
  return im;
}

// Frames read ahead: the reading thread fills spare buffers and queues
// them, a few deep, so ffmpeg keeps decoding while a frame is converted
// however unevenly either side runs; taken frames' storage comes back as
// spares.
struct FrameReader::Ahead {
  // Bounds both queues. At 1920 by 1080 in RGBA a frame is 8,294,400 bytes, so four waiting frames
  // take about 33 MB.
  static constexpr size_t kDepth = 4;
  // Guards both queues and both flags. The pipe is read without it, so next_frame can take a
  // queued frame while the next one is still arriving.
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::vector<uint8_t>> ready, spare;
  bool ended = false, stopping = false;
  std::thread thread;

  void run(int fd, size_t size) {
    while (true) {
      std::vector<uint8_t> buf;
      {
        std::unique_lock g(lock);
        // A full queue stops the reading here; the pipe then fills and ffmpeg itself pauses, so
        // memory use stays limited.
        changed.wait(g, [&] { return ready.size() < kDepth || stopping; });
        if (stopping) return;
        if (!spare.empty()) {
          buf = std::move(spare.front());
          spare.pop_front();
        }
      }
      // A spare already has this size, so nothing is allocated or cleared for it.
      buf.resize(size);
      size_t got = 0;
      // A pipe hands over a frame in many pieces, so reads repeat until it is complete or the
      // stream ends.
      while (got < size) {
        const ssize_t n = ::read(fd, buf.data() + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
      }
      std::lock_guard g(lock);
      // An incomplete frame is dropped and marks the end; frames queued before it can still be
      // taken.
      if (got < size)
        ended = true;
      else
        ready.push_back(std::move(buf));
      changed.notify_all();
      if (ended) return;
    }
  }
};

CodecResult<FrameReader> FrameReader::open(const std::filesystem::path& path, uint32_t width,
                                           uint32_t height, std::optional<uint32_t> limit,
                                           double start, FramePixels pixels, bool full_range) {
  const auto& tool = ffmpeg();
  if (!tool) return err(CodecError::unsupported(kMissing));
  auto child = spawn(*tool, decode_args(path, width, height, limit, start, pixels, full_range),
                     Stream::Null, Stream::Pipe, Stream::Null);
  if (!child) return err(child.error());
  // From here the reader owns the child and its pipe, so an early return stops and reaps ffmpeg
  // through the destructor.
  FrameReader r;
  r.pid_ = child->pid;
  r.out_ = child->out;
  r.width_ = width;
  r.height_ = height;
  if (r.out_ < 0) return err(CodecError::unsupported("ffmpeg gave no output"));
  // A larger pipe lets ffmpeg decode ahead while a frame is converted; the
  // system may refuse, which only costs speed.
  (void)::fcntl(r.out_, F_SETPIPE_SZ, 1 << 20);
  // On the heap because the thread keeps a pointer to it, which has to stay valid when the reader
  // is moved.
  r.ahead_ = std::make_unique<Ahead>();
  const size_t frame_size =
      pixels == FramePixels::Yuv420 ? yuv420_size(width, height) : size_t(width) * height * 4;
  r.ahead_->thread = std::thread(&Ahead::run, r.ahead_.get(), r.out_, frame_size);
  return r;
}

// The source is left with -1 and a null pointer, so its destructor neither kills the child nor
// joins the thread that now belong to this reader.
FrameReader::FrameReader(FrameReader&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      out_(std::exchange(o.out_, -1)),
      width_(o.width_),
      height_(o.height_),
      ahead_(std::move(o.ahead_)) {}

FrameReader& FrameReader::operator=(FrameReader&& o) noexcept {
  if (this != &o) {
    // The old child and thread must end first; destroying a thread that is still joinable would
    // terminate the program.
    stop();
    pid_ = std::exchange(o.pid_, -1);
    out_ = std::exchange(o.out_, -1);
    width_ = o.width_;
    height_ = o.height_;
    ahead_ = std::move(o.ahead_);
  }
  return *this;
}

FrameReader::~FrameReader() { stop(); }

void FrameReader::stop() {
  // Killing ffmpeg ends the reading thread's read; the flag ends its wait.
  if (pid_ > 0) ::kill(pid_, SIGKILL);
  if (ahead_) {
    {
      std::lock_guard g(ahead_->lock);
      ahead_->stopping = true;
    }
    ahead_->changed.notify_all();
    if (ahead_->thread.joinable()) ahead_->thread.join();
    ahead_.reset();
  }
  // Closed after the join, as the thread reads from this descriptor until then and its number
  // could otherwise be given to another file.
  close_fd(out_);
  // Collects the exit status so no zombie stays behind. Setting the number to -1 then keeps a
  // later call from signalling an unrelated process that has received it.
  if (pid_ > 0) wait_child(pid_);
  pid_ = -1;
}

bool FrameReader::next_frame(std::vector<uint8_t>& out) {
  if (!ahead_) return false;
  std::unique_lock g(ahead_->lock);
  // Blocks until a frame is there or the stream has ended. Both can hold at once, so the queue is
  // checked afterwards and the last frames are still delivered.
  ahead_->changed.wait(g, [&] { return !ahead_->ready.empty() || ahead_->ended; });
  if (ahead_->ready.empty()) return false;
  // The caller's last frame becomes a spare for the reading thread.
  out.swap(ahead_->ready.front());
  // After the swap the front holds the caller's previous buffer. An empty one is not worth
  // keeping, and beyond the limit it is simply freed.
  std::vector<uint8_t> old = std::move(ahead_->ready.front());
  ahead_->ready.pop_front();
  if (old.capacity() > 0 && ahead_->spare.size() < Ahead::kDepth)
    ahead_->spare.push_back(std::move(old));
  // Wakes the reading thread, which may be waiting for room in the queue.
  ahead_->changed.notify_all();
  return true;
}

std::optional<std::vector<uint8_t>> FrameReader::next_rgba8() {
  std::vector<uint8_t> buf;
  if (!next_rgba8(buf)) return std::nullopt;
  return buf;
}

// Looks through the text of "ffmpeg -encoders" for a usable name. The hardware encoder is tried
// first if the render node exists, then the software one, so the order here counts and not the
// order in the list.
std::optional<std::string> pick_encoder(std::string_view list, bool hevc) {
  std::error_code ec;
  const bool node = std::filesystem::exists(kRenderNode, ec);
  std::vector<std::string> candidates;
  if (node) candidates.push_back(hevc ? "hevc_vaapi" : "h264_vaapi");
  candidates.push_back(hevc ? "libx265" : "libx264");
  for (const std::string& want : candidates) {
    std::string_view rest = list;
    while (!rest.empty()) {
      const size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      size_t i = 0;
      while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        size_t j = i;
        while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
        // Whole words are compared, so "libx264rgb" does not pass for "libx264".
        if (j > i && line.substr(i, j - i) == want) return want;
        i = j;
      }
    }
  }
  return std::nullopt;
}

std::vector<std::string> encode_args(const std::filesystem::path& source,
                                     const std::filesystem::path& output, uint32_t width,
                                     uint32_t height, const VideoInfo& info,
                                     const std::string& encoder) {
  const bool vaapi = encoder.size() > 6 && encoder.ends_with("_vaapi");
  const bool hevc = encoder.starts_with("hevc") || encoder == "libx265";
  std::vector<std::string> a = {"-v", "error", "-y"};
  if (vaapi) a.insert(a.end(), {"-vaapi_device", kRenderNode});
  // Raw input describes nothing itself: format, size and rate have to be given before the "-i"
  // they belong to.
  a.insert(a.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                     std::to_string(width) + "x" + std::to_string(height), "-r", fixed(info.fps, 3),
                     "-i", "-"});
  // The source is opened as a second input for its sound: video comes from the pipe, audio from
  // the source's first audio stream. AAC is copied unchanged, other codecs are encoded again, and
  // the file ends with the shorter of the two.
  if (info.audio_codec) {
    a.insert(a.end(), {"-i", ffmpeg_path_arg(source), "-map", "0:v:0", "-map", "1:a:0"});
    if (*info.audio_codec == "aac")
      a.insert(a.end(), {"-c:a", "copy"});
    else
      a.insert(a.end(), {"-c:a", "aac", "-b:a", "192k"});
    a.push_back("-shortest");
  }
  // Odd sides are padded up to even, 853 to 854, because both 4:2:0 formats halve them. The VAAPI
  // encoder also needs its frames uploaded to the device.
  a.insert(a.end(), {"-vf", vaapi ? "pad=ceil(iw/2)*2:ceil(ih/2)*2,format=nv12,hwupload"
                                  : "pad=ceil(iw/2)*2:ceil(ih/2)*2,format=yuv420p"});
  // 0.12 bits a pixel, kept between 4 and 80 Mbit/s. 1920 by 1080 at 30 frames gives 7.46, written
  // as "7M"; 640 by 360 would give 0.83 and is raised to 4.
  const double mbit = std::clamp(info.fps * width * height * 0.12 / 1e6, 4.0, 80.0);
  a.insert(a.end(), {"-c:v", encoder, "-b:v", fixed(mbit, 0) + "M"});
  // Some players accept HEVC in an MP4 file only under this tag.
  if (hevc) a.insert(a.end(), {"-tag:v", "hvc1"});
  a.insert(a.end(), {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                     "-movflags", "+faststart", ffmpeg_path_arg(output)});
  return a;
}

CodecResult<VideoWriter> VideoWriter::create(const std::filesystem::path& source,
                                             const std::filesystem::path& output, uint32_t width,
                                             uint32_t height, const VideoInfo& info, bool hevc) {
  const auto& tool = ffmpeg();
  if (!tool) return err(CodecError::unsupported(kMissing));
  auto list = spawn(*tool, {"-hide_banner", "-encoders"}, Stream::Null, Stream::Pipe, Stream::Null);
  if (!list) return err(list.error());
  // Emptied before the wait, so the child cannot hang on a full pipe.
  const std::string text = read_all(list->out);
  wait_child(list->pid);
  auto encoder = pick_encoder(text, hevc);
  if (!encoder)
    return err(CodecError::unsupported(std::string("This ffmpeg has no ") +
                                       (hevc ? "HEVC" : "H.264") + " encoder."));
  // Standard input carries the frames, and standard error is kept for the message that finish
  // reports.
  auto child = spawn(*tool, encode_args(source, output, width, height, info, *encoder),
                     Stream::Pipe, Stream::Null, Stream::Pipe);
  if (!child) return err(child.error());
  VideoWriter w;
  w.pid_ = child->pid;
  w.in_ = child->in;
  w.err_ = child->err;
  return w;
}

VideoWriter::VideoWriter(VideoWriter&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      in_(std::exchange(o.in_, -1)),
      err_(std::exchange(o.err_, -1)) {}

VideoWriter& VideoWriter::operator=(VideoWriter&& o) noexcept {
  if (this != &o) {
    // Assigning over a running writer abandons its encoding.
    stop();
    pid_ = std::exchange(o.pid_, -1);
    in_ = std::exchange(o.in_, -1);
    err_ = std::exchange(o.err_, -1);
  }
  return *this;
}

VideoWriter::~VideoWriter() { stop(); }

void VideoWriter::stop() {
  // The kill comes before the input is closed; closing first would look like a normal end, and
  // ffmpeg would start completing a file that has been given up. After finish the process number
  // is -1 and this part is skipped.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    close_fd(in_);
    close_fd(err_);
    wait_child(pid_);
  }
  close_fd(in_);
  close_fd(err_);
  pid_ = -1;
}

// Blocks while ffmpeg is behind and the pipe is full. Raw video has no marks between frames, so a
// frame must be exactly width * height * 4 bytes or the following ones shift.
Result<void, CodecError> VideoWriter::write_rgba8(const std::vector<uint8_t>& frame) {
  if (in_ < 0) return err(CodecError::unsupported("encoder closed"));
  if (frame.empty()) return {};
  if (const int failure = write_all(in_, frame.data(), frame.size()))
    return err(CodecError::io(std::strerror(failure)));
  return {};
}

Result<void, CodecError> VideoWriter::finish() {
  // End of input tells ffmpeg to write out what it holds and complete the file; without it the
  // read below would wait for ever.
  close_fd(in_);
  const std::string text = read_all(err_);
  // A writer with no running child gets -1 and so reports an I/O error.
  const int status = pid_ > 0 ? wait_child(pid_) : -1;
  pid_ = -1;
  if (status < 0) return err(CodecError::io("waiting for ffmpeg failed"));
  if (status == 0) return {};
  std::string_view t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
  // The last line of ffmpeg's messages becomes the reason: "first\nsecond\n" gives "second".
  const size_t nl = t.find_last_of('\n');
  std::string last(nl == std::string_view::npos ? t : t.substr(nl + 1));
  if (!last.empty() && last.back() == '\r') last.pop_back();
  return err(CodecError::unsupported("Video encoding failed: " +
                                     (last.empty() ? std::string("unknown error") : last)));
}

// ffprobe is not checked here, so probing can still fail after a true answer.
bool ffmpeg_available() { return ffmpeg().has_value(); }

}  // namespace quenlory::video
