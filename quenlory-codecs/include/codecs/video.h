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

// The YUV to RGB matrix of a stream.
enum class YuvMatrix : uint8_t { Bt601, Bt709, Bt2020 };

// How a 4:2:0 stream's colour planes map to its pictures: the matrix, and
// where each chroma sample sits against the two by two luma samples it covers
// (on the left column or between the columns; on the top row or between the rows).
struct YuvLayout {
  YuvMatrix matrix = YuvMatrix::Bt601;
  bool cosited_x = true;
  bool cosited_y = false;
  bool full_range = false;  // the stream's levels; the reader asks ffmpeg for limited ones
};

struct VideoInfo {
  std::optional<std::string> audio_codec;
  double duration = 0.0;  // seconds
  double fps = 30.0;      // 1..240
  uint32_t width = 0;     // display size (rotation applied)
  uint32_t height = 0;
  YuvLayout yuv;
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

// Limited-range 8-bit 4:2:0 planes (Y, then Cb and Cr at half size, rounded
// up) to linear Rec.2020, chroma upsampled bilinearly at its siting; `into`
// keeps its storage when it has the size already.
void linear_from_yuv420(uint32_t width, uint32_t height, std::span<const uint8_t> yuv,
                        const YuvLayout& layout, LinearImage& into);
size_t yuv420_size(uint32_t width, uint32_t height);
// The layout of this stream's frames at width x height: ffmpeg's scaler
// leaves chroma centred between the luma samples when it resizes.
YuvLayout frame_layout(const VideoInfo& info, uint32_t width, uint32_t height);

enum class FramePixels : uint8_t { Rgba8, Yuv420 };

std::vector<std::string> decode_args(const std::filesystem::path& path, uint32_t width,
                                     uint32_t height, std::optional<uint32_t> limit, double start,
                                     FramePixels pixels = FramePixels::Rgba8,
                                     bool full_range = false);
std::vector<std::string> encode_args(const std::filesystem::path& source,
                                     const std::filesystem::path& output, uint32_t width,
                                     uint32_t height, const VideoInfo& info,
                                     const std::string& encoder);
// The encoder for this machine from `ffmpeg -encoders` output: VA-API when a
// render node exists and ffmpeg has it, else libx264 / libx265.
std::optional<std::string> pick_encoder(std::string_view list, bool hevc);

// A path as ffmpeg must see it: never an option, never a protocol.
std::string ffmpeg_path_arg(const std::filesystem::path& path);

// One running ffmpeg decoder streaming raw RGBA or 4:2:0 frames; a thread of
// its own reads the next frame from the pipe while the caller works on this one.
class FrameReader {
 public:
  static CodecResult<FrameReader> open(const std::filesystem::path& path, uint32_t width,
                                       uint32_t height, std::optional<uint32_t> limit, double start,
                                       FramePixels pixels = FramePixels::Rgba8,
                                       bool full_range = false);
  FrameReader(FrameReader&& o) noexcept;
  FrameReader& operator=(FrameReader&& o) noexcept;
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;
  ~FrameReader();

  // The next width x height x 4 bytes, or none at the end of the stream.
  std::optional<std::vector<uint8_t>> next_rgba8();
  // The next frame's bytes (RGBA or 4:2:0, as opened) into `out`, its
  // storage reused; false at the end.
  bool next_frame(std::vector<uint8_t>& out);
  bool next_rgba8(std::vector<uint8_t>& out) { return next_frame(out); }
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
