/*
 * Checks the video code from parsed ffprobe output to finished files. The first tests need no
 * clip: they feed hand-written JSON to the parser and compare the argument lists built for ffmpeg,
 * so a changed default or option order shows up there. The later ones make a real clip with ffmpeg
 * and exiftool, probe it, decode it through readers and encode it again through a writer, which
 * has to be finished before its output is probed. The last test covers unreadable input and an
 * encoder that quits early.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "codecs/decode.h"
#include "codecs/probe.h"
#include "codecs/video.h"
#include "fixture.h"

namespace quenlory {
namespace {

using testing::q;
using testing::run;

// The audio stream comes first, so a parser that simply took stream 0 would find no size. The
// extra text is pasted straight after the height and must be empty or begin with a comma. An empty
// format leaves the whole "format" member out.
std::string stream_json(const std::string& extra, const std::string& format = "") {
  return R"({"streams":[{"codec_type":"audio","codec_name":"opus"},)"
         R"({"codec_type":"video","width":1920,"height":1080)" +
         extra + "}]" + (format.empty() ? "" : ",\"format\":" + format) + "}";
}

TEST(VideoProbeJson, SizeRotationRateAndDuration) {
  // An average rate of 0/0 is unusable, so the rate comes from r_frame_rate: 30000 / 1001 = 29.97.
  // The duration arrives as a string inside "format".
  auto plain = video::parse_ffprobe_json(stream_json(
      R"(,"avg_frame_rate":"0/0","r_frame_rate":"30000/1001")", R"({"duration":"12.5"})"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->width, 1920u);
  EXPECT_EQ(plain->height, 1080u);
  EXPECT_NEAR(plain->fps, 29.97, 0.001);
  EXPECT_DOUBLE_EQ(plain->duration, 12.5);
  EXPECT_EQ(plain->audio_codec, "opus");

  // The rotation sits in the second side data entry, so the whole list has to be searched. A rate
  // of 1000 comes back as 240, and a duration found nowhere is 0.
  auto turned = video::parse_ffprobe_json(
      stream_json(R"(,"avg_frame_rate":"1000/1","side_data_list":[{"x":1},{"rotation":-90}])"));
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->width, 1080u);
  EXPECT_EQ(turned->height, 1920u);
  EXPECT_EQ(turned->fps, 240.0);
  EXPECT_EQ(turned->duration, 0.0);

  // Rotation may also come as a string tag, and 270 swaps the sides just as -90 does. With no rate
  // given the result is 30, and here the duration is a plain number on the stream itself.
  auto tagged = video::parse_ffprobe_json(stream_json(R"(,"tags":{"rotate":"270"},"duration":3)"));
  ASSERT_TRUE(tagged);
  EXPECT_EQ(tagged->width, 1080u);
  EXPECT_EQ(tagged->fps, 30.0);
  EXPECT_EQ(tagged->duration, 3.0);

  // The matrix and chroma siting as tagged; a quarter turn swaps the siting.
  struct Tags {
    const char* extra;
    video::YuvMatrix matrix;
    // Cosited means the chroma sample lines up with the first pixel of its pair along that axis;
    // otherwise it lies midway between the two.
    bool cosited_x, cosited_y;
  };
  // The first row fixes the defaults for an untagged stream: Bt601 with left siting. The last row
  // has no chroma location either, so it starts from left (true, false), and its rotation turns
  // that into (false, true).
  const Tags tags[] = {
      {"", video::YuvMatrix::Bt601, true, false},
      {R"(,"color_space":"bt709","chroma_location":"left")", video::YuvMatrix::Bt709, true, false},
      {R"(,"color_space":"bt2020nc","chroma_location":"topleft")", video::YuvMatrix::Bt2020, true,
       true},
      {R"(,"color_space":"smpte170m","chroma_location":"center")", video::YuvMatrix::Bt601, false,
       false},
      {R"(,"color_space":"bt709","side_data_list":[{"rotation":90}])", video::YuvMatrix::Bt709,
       false, true},
  };
  for (const Tags& t : tags) {
    auto info = video::parse_ffprobe_json(stream_json(t.extra));
    ASSERT_TRUE(info) << t.extra;
    EXPECT_EQ(info->yuv.matrix, t.matrix) << t.extra;
    EXPECT_EQ(info->yuv.cosited_x, t.cosited_x) << t.extra;
    EXPECT_EQ(info->yuv.cosited_y, t.cosited_y) << t.extra;
    // Resized frames come out of ffmpeg's scaler with centred chroma.
    const video::YuvLayout scaled = video::frame_layout(*info, info->width / 2, info->height / 2);
    EXPECT_FALSE(scaled.cosited_x || scaled.cosited_y);
    EXPECT_EQ(scaled.matrix, t.matrix);
    EXPECT_FALSE(info->yuv.full_range);
  }
  // Full range is recognised from the range tag or, without one, from the yuvj pixel format.
  EXPECT_TRUE(video::parse_ffprobe_json(stream_json(R"(,"color_range":"pc")"))->yuv.full_range);
  EXPECT_TRUE(video::parse_ffprobe_json(stream_json(R"(,"pix_fmt":"yuvj420p")"))->yuv.full_range);

  // In order: no text, a wrong top-level type, streams that are no array, no video stream, a
  // fractional width, a negative width, a missing height and text that is cut off.
  for (const char* bad : {"", "[]", "{\"streams\":{}}", R"({"streams":[{"codec_type":"audio"}]})",
                          R"({"streams":[{"codec_type":"video","width":19.5,"height":10}]})",
                          R"({"streams":[{"codec_type":"video","width":-1,"height":10}]})",
                          R"({"streams":[{"codec_type":"video","width":10}]})", "{\"streams\":["})
    EXPECT_FALSE(video::parse_ffprobe_json(bad)) << bad;
  // Parsing that recursed once per bracket without a limit could run out of stack here; the input
  // has to be refused instead.
  std::string deep(100000, '[');
  EXPECT_FALSE(video::parse_ffprobe_json(deep));
}

TEST(VideoArgs, DecodeAndEncodeArgumentLists) {
  const auto d = video::decode_args("/v/a.mp4", 1000, 562, 1, 0.05);
  // The full list is compared because position matters to ffmpeg: -ss ahead of -i seeks in the
  // input, while the options after -i apply to the output.
  const std::vector<std::string> want = {"-v",
                                         "error",
                                         "-nostdin",
                                         "-ss",
                                         "0.050",
                                         "-i",
                                         "file:/v/a.mp4",
                                         "-an",
                                         "-sn",
                                         "-frames:v",
                                         "1",
                                         "-vf",
                                         "scale=1000:562:flags=bicubic",
                                         "-f",
                                         "rawvideo",
                                         "-pix_fmt",
                                         "rgba",
                                         "-"};
  EXPECT_EQ(d, want);
  auto planes = video::decode_args("/v/a.mp4", 1000, 562, 1, 0.05, video::FramePixels::Yuv420);
  // Indexes 12 and 16 are the values after -vf and -pix_fmt in the list above.
  EXPECT_EQ(planes[12], "scale=1000:562:flags=bicubic");
  EXPECT_EQ(planes[16], "yuv420p");
  // The final true marks a full-range source, so the scaler is asked for limited-range output.
  planes = video::decode_args("/v/a.mp4", 1000, 562, 1, 0.05, video::FramePixels::Yuv420, true);
  EXPECT_EQ(planes[12], "scale=1000:562:flags=bicubic:out_range=tv");
  // Relative names and names that look like options or protocols stay files.
  EXPECT_EQ(video::ffmpeg_path_arg("-y.mp4"),
            "file:" + (std::filesystem::current_path() / "-y.mp4").string());
  EXPECT_EQ(video::ffmpeg_path_arg("/x/http:a.mp4"), "file:/x/http:a.mp4");

  auto args = [](uint32_t w, uint32_t h, double fps, std::optional<std::string> audio,
                 const char* enc) {
    video::VideoInfo info;
    info.fps = fps;
    info.audio_codec = audio;
    return video::encode_args("/in.mov", "/out.mp4", w, h, info, enc);
  };
  // Gives the argument after the first match of the key, or an empty string when the key is absent
  // or last.
  auto after = [](const std::vector<std::string>& a, const std::string& key) {
    auto it = std::find(a.begin(), a.end(), key);
    return it == a.end() || it + 1 == a.end() ? std::string() : *(it + 1);
  };
  // The bit rate does not simply follow the pixel rate: from 640x360 at 24 to 7680x4320 at 60
  // there are 360 times as many pixels a second, but only 20 times the bits.
  EXPECT_EQ(after(args(3840, 2160, 29.97, std::nullopt, "libx264"), "-b:v"), "30M");
  EXPECT_EQ(after(args(640, 360, 24, std::nullopt, "libx264"), "-b:v"), "4M");
  EXPECT_EQ(after(args(7680, 4320, 60, std::nullopt, "libx264"), "-b:v"), "80M");
  EXPECT_EQ(after(args(640, 360, 24, std::nullopt, "libx264"), "-r"), "24.000");

  const auto aac = args(64, 64, 30, "aac", "libx264");
  EXPECT_EQ(after(aac, "-c:a"), "copy");
  // The first input is standard input, which carries the raw frames; the source file is a further
  // input that supplies the sound.
  EXPECT_EQ(after(aac, "-i"), "-");
  EXPECT_NE(std::find(aac.begin(), aac.end(), "file:/in.mov"), aac.end());
  EXPECT_NE(std::find(aac.begin(), aac.end(), "-shortest"), aac.end());
  EXPECT_EQ(after(args(64, 64, 30, "opus", "libx264"), "-c:a"), "aac");
  const auto silent = args(64, 64, 30, std::nullopt, "libx264");
  EXPECT_EQ(std::find(silent.begin(), silent.end(), "-map"), silent.end());
  EXPECT_EQ(std::find(silent.begin(), silent.end(), "-shortest"), silent.end());
  EXPECT_EQ(silent.back(), "file:/out.mp4");
  // 4:2:0 video needs even sides, so the filter pads up: 65 becomes 66 and 64 stays.
  EXPECT_EQ(after(silent, "-vf"), "pad=ceil(iw/2)*2:ceil(ih/2)*2,format=yuv420p");

  const auto hevc = args(64, 64, 30, std::nullopt, "hevc_vaapi");
  EXPECT_EQ(after(hevc, "-vaapi_device"), "/dev/dri/renderD128");
  // VAAPI encodes from GPU surfaces, hence nv12 frames and an upload step at the end of the chain.
  EXPECT_EQ(after(hevc, "-vf"), "pad=ceil(iw/2)*2:ceil(ih/2)*2,format=nv12,hwupload");
  auto tag = std::find(hevc.begin(), hevc.end(), "-tag:v");
  ASSERT_NE(tag, hevc.end());
  // Two places back is the bit rate option, so the tag directly follows the bit rate's value.
  EXPECT_EQ(*(tag - 2), "-b:v");
  EXPECT_EQ(after(args(64, 64, 30, std::nullopt, "libx265"), "-tag:v"), "hvc1");
}

TEST(VideoArgs, EncoderChoice) {
  const std::string list = " V....D libx264              libx264 H.264\r\n V....D libx265   x265\n";
  EXPECT_EQ(video::pick_encoder(list, false).value_or("") == "libx264" ||
                video::pick_encoder(list, false).value_or("") == "h264_vaapi",
            true);
  // The encoder name has to match as a whole word; a longer name that starts with libx264 does not
  // count.
  EXPECT_FALSE(video::pick_encoder(" V....D libx2640 x\n", false));
  EXPECT_FALSE(video::pick_encoder("", true));
  EXPECT_TRUE(video::is_video_path("movie.MOV"));
  EXPECT_TRUE(video::is_video_path("a.m4v"));
  // Only the last extension counts, in either case, and a bare ".mp4" is a file name without an
  // extension.
  EXPECT_FALSE(video::is_video_path("movie.mp4.txt"));
  EXPECT_FALSE(video::is_video_path(".mp4"));
}

TEST(Video, RotatedClipDecodesProbesAndEncodes) {
  testing::TempDir dir;
  // 320 x 180 stored, shown turned a quarter: 180 x 320.
  run("ffmpeg -v error -f lavfi -i testsrc=size=320x180:rate=25:duration=1 -f lavfi -i "
      "sine=duration=1 "
      "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest " +
      q(dir / "clip.mp4"));
  // This changes only the rotation stored in the container; the coded frames remain 320 x 180.
  run("exiftool -overwrite_original -Rotation=90 " + q(dir / "clip.mp4"));
  auto info = video::probe_video(dir / "clip.mp4");
  ASSERT_TRUE(info.ok()) << info.error().text();
  EXPECT_EQ(info->width, 180u);
  EXPECT_EQ(info->height, 320u);
  EXPECT_NEAR(info->fps, 25.0, 0.01);
  EXPECT_EQ(info->audio_codec, "aac");
  ImportMetadata m = probe_file(dir / "clip.mp4");
  EXPECT_EQ(m.width, 180u);
  EXPECT_EQ(m.height, 320u);

  // The limit of 100 applies to the longer side, and the full size still reports the picture
  // before scaling.
  auto frame = decode_photo(dir / "clip.mp4", 100);
  ASSERT_TRUE(frame.ok()) << frame.error().text();
  EXPECT_EQ(frame->width, 56u);  // 56.25 rounds to 56, already even
  EXPECT_EQ(frame->height, 100u);
  EXPECT_EQ(frame->full_width, 180u);
  EXPECT_EQ(frame->full_height, 320u);
  // 180 x 320 limited to 3 would be about 1.7 x 3; both sides come out as the even number 2.
  auto tiny = video::decode_frame(dir / "clip.mp4", std::nullopt, 3);
  ASSERT_TRUE(tiny.ok());
  EXPECT_EQ(tiny->width, 2u);
  EXPECT_EQ(tiny->height, 2u);
  // A start past the end falls back to the first frame.
  EXPECT_TRUE(video::decode_frame(dir / "clip.mp4", 50.0, 64).ok());

  // Every frame through a reader, re-encoded through a writer with the source's audio.
  auto reader = video::FrameReader::open(dir / "clip.mp4", 64, 112, std::nullopt, 0.0);
  ASSERT_TRUE(reader.ok());
  auto writer =
      video::VideoWriter::create(dir / "clip.mp4", dir / "out.mp4", 64, 112, *info, false);
  ASSERT_TRUE(writer.ok()) << writer.error().text();
  int frames = 0;
  while (auto f = reader->next_rgba8()) {
    ASSERT_EQ(f->size(), 64u * 112 * 4);
    ASSERT_TRUE(writer->write_rgba8(*f).ok());
    ++frames;
  }
  // One second at 25 frames a second, read without a frame limit.
  EXPECT_EQ(frames, 25);
  ASSERT_TRUE(writer->finish().ok());

  // Into one reused buffer: the same frames in the same order, and the
  // conversion into one reused picture gives what a new one gets.
  {
    // Two readers on the same clip, so both forms of the call walk the frames from the start in
    // step.
    auto a = video::FrameReader::open(dir / "clip.mp4", 64, 112, std::nullopt, 0.0);
    auto b = video::FrameReader::open(dir / "clip.mp4", 64, 112, std::nullopt, 0.0);
    ASSERT_TRUE(a.ok() && b.ok());
    std::vector<uint8_t> buf;
    LinearImage reused;
    int same = 0;
    while (a->next_rgba8(buf)) {
      auto f = b->next_rgba8();
      ASSERT_TRUE(f);
      ASSERT_EQ(buf, *f);
      video::linear_from_rgba8(64, 112, buf, reused);
      ASSERT_EQ(reused.pixels, video::linear_from_rgba8(64, 112, *f).pixels);
      ++same;
    }
    EXPECT_EQ(same, 25);
    // Both readers must end after the same frame, and asking again after the end must still give
    // nothing.
    EXPECT_FALSE(b->next_rgba8());
    EXPECT_FALSE(a->next_rgba8(buf));
  }
  // A reader dropped while its thread waits with a frame read ahead.
  {
    auto early = video::FrameReader::open(dir / "clip.mp4", 64, 112, std::nullopt, 0.0);
    ASSERT_TRUE(early.ok());
    // Only one frame is taken, so leaving this scope must stop the waiting thread rather than hang
    // on it.
    ASSERT_TRUE(early->next_rgba8());
  }
  // The writer was finished above, and that is what gets reported, although 10 bytes are no 64 x
  // 112 frame either.
  EXPECT_EQ(writer->write_rgba8(std::vector<uint8_t>(10)).error().text(),
            "unsupported format: encoder closed");
  auto out = video::probe_video(dir / "out.mp4");
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->width, 64u);
  EXPECT_EQ(out->audio_codec, "aac");

  // A name that looks like an option is still read as a file.
  std::filesystem::copy_file(dir / "clip.mp4", dir / "-i.mp4");
  // The working directory belongs to the whole process, so it is put back for later tests. The
  // check in between is an EXPECT, which lets the restoring line run even when it fails.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_TRUE(video::probe_video("-i.mp4").ok());
  std::filesystem::current_path(cwd);
}

TEST(Video, BadFilesAndFailingEncoder) {
  testing::TempDir dir;
  testing::write_bytes(dir / "junk.mp4", {0, 0, 0, 1, 2, 3});
  auto junk = decode_photo(dir / "junk.mp4");
  ASSERT_FALSE(junk.ok());
  EXPECT_EQ(junk.error().text(),
            "unsupported format: Not a readable video: " + (dir / "junk.mp4").string());
  // The metadata probe returns no error to test; a width of 0 is how an unreadable file shows.
  EXPECT_EQ(probe_file(dir / "junk.mp4").width, 0u);
  EXPECT_FALSE(decode_thumbnail(dir / "missing.mov", 64).ok());

  // An output folder that does not exist: ffmpeg fails, and its last error line is reported.
  video::VideoInfo info;
  auto writer =
      video::VideoWriter::create("/none.mp4", dir / "no" / "such" / "out.mp4", 16, 16, info, false);
  // Creating the writer succeeds even with a hopeless output path; the failure only surfaces from
  // writing or finishing. The write result is ignored because ffmpeg may or may not have quit by
  // then.
  ASSERT_TRUE(writer.ok());
  (void)writer->write_rgba8(std::vector<uint8_t>(16 * 16 * 4, 128));
  auto done = writer->finish();
  ASSERT_FALSE(done.ok());
  // Finding the prefix at position 0 means the text starts with it; the size check after it makes
  // sure ffmpeg's own message follows.
  EXPECT_EQ(done.error().text().rfind("unsupported format: Video encoding failed: ", 0), 0u)
      << done.error().text();
  EXPECT_GT(done.error().text().size(),
            std::string("unsupported format: Video encoding failed: ").size());

  // Frames written after ffmpeg quit fail with the pipe's own error.
  auto quitting =
      video::VideoWriter::create("/none.mp4", dir / "no" / "such" / "out.mp4", 16, 16, info, false);
  ASSERT_TRUE(quitting.ok());
  std::optional<CodecError> failed;
  // Early writes can succeed while ffmpeg is still running or the pipe has room. At 1024 bytes a
  // frame, 2000 tries offer about 2 MB, far more than a pipe normally holds.
  for (int i = 0; i < 2000 && !failed; ++i)
    if (auto w = quitting->write_rgba8(std::vector<uint8_t>(16 * 16 * 4, 128)); !w)
      failed = w.error();
  ASSERT_TRUE(failed);
  // The broken pipe has to arrive as an error value, so SIGPIPE must not end the process first.
  EXPECT_EQ(failed->text(), std::string("io error: ") + std::strerror(EPIPE));
}

}  // namespace
}  // namespace quenlory
