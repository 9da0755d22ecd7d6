// Video through the ffmpeg and ffprobe programs, run with argument lists and
// pipes: probing, frame decoding and encoding of rendered frames.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/linear_image.h"

namespace quenlory::video {

struct VideoInfo {
  std::optional<std::string> audio_codec;
  double duration = 0.0;  // seconds
  double fps = 30.0;      // 1..240
  uint32_t width = 0;     // display size (rotation applied)
  uint32_t height = 0;
};

bool is_video_path(const std::filesystem::path& path);
// Whether an ffmpeg program was found in the search list.
bool ffmpeg_available();
CodecResult<VideoInfo> probe_video(const std::filesystem::path& path);
std::optional<VideoInfo> parse_ffprobe_json(std::string_view text);

CodecResult<LinearImage> decode_frame(const std::filesystem::path& path, std::optional<double> at,
                                      std::optional<uint32_t> max_edge);
LinearImage linear_from_rgba8(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);
// The same into `into`, whose storage is kept when it has the size already.
void linear_from_rgba8(uint32_t width, uint32_t height, std::span<const uint8_t> rgba,
                       LinearImage& into);

std::vector<std::string> decode_args(const std::filesystem::path& path, uint32_t width,
                                     uint32_t height, std::optional<uint32_t> limit, double start);
std::vector<std::string> encode_args(const std::filesystem::path& source,
                                     const std::filesystem::path& output, uint32_t width,
                                     uint32_t height, const VideoInfo& info,
                                     const std::string& encoder);
// The encoder for this machine from `ffmpeg -encoders` output: VA-API when a
// render node exists and ffmpeg has it, else libx264 / libx265.
std::optional<std::string> pick_encoder(std::string_view list, bool hevc);

// A path as ffmpeg must see it: never an option, never a protocol.
std::string ffmpeg_path_arg(const std::filesystem::path& path);

// One running ffmpeg decoder streaming raw RGBA frames; a thread of its own
// reads the next frame from the pipe while the caller works on this one.
class FrameReader {
 public:
  static CodecResult<FrameReader> open(const std::filesystem::path& path, uint32_t width,
                                       uint32_t height, std::optional<uint32_t> limit,
                                       double start);
  FrameReader(FrameReader&& o) noexcept;
  FrameReader& operator=(FrameReader&& o) noexcept;
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;
  ~FrameReader();

  // The next width x height x 4 bytes, or none at the end of the stream.
  std::optional<std::vector<uint8_t>> next_rgba8();
  // The next frame into `out`, its storage reused; false at the end.
  bool next_rgba8(std::vector<uint8_t>& out);
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  FrameReader() = default;
  void stop();
  struct Ahead;
  pid_t pid_ = -1;
  int out_ = -1;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::unique_ptr<Ahead> ahead_;
};

// One running ffmpeg encoder fed raw RGBA frames on its standard input.
class VideoWriter {
 public:
  static CodecResult<VideoWriter> create(const std::filesystem::path& source,
                                         const std::filesystem::path& output, uint32_t width,
                                         uint32_t height, const VideoInfo& info, bool hevc);
  VideoWriter(VideoWriter&& o) noexcept;
  VideoWriter& operator=(VideoWriter&& o) noexcept;
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;
  ~VideoWriter();

  Result<void, CodecError> write_rgba8(const std::vector<uint8_t>& frame);
  // Ends the input, waits for ffmpeg and reports its outcome.
  Result<void, CodecError> finish();

 private:
  VideoWriter() = default;
  void stop();
  pid_t pid_ = -1;
  int in_ = -1;
  int err_ = -1;
};

}  // namespace quenlory::video
