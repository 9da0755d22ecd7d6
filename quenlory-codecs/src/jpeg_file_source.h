// A libjpeg source that reads the file as the decoder goes, a chunk at a
// time, instead of the whole file ahead of the decode.
#pragma once

#include <cstddef>  // jpeglib.h needs size_t and FILE first
#include <cstdio>

#include <jpeglib.h>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "codecs/linear_image.h"

namespace quenlory::still {

class JpegFileSource {
 public:
  // Opens the file; the error names why it could not be.
  static CodecResult<std::unique_ptr<JpegFileSource>> open(const std::filesystem::path& path);
  ~JpegFileSource();
  JpegFileSource(const JpegFileSource&) = delete;
  JpegFileSource& operator=(const JpegFileSource&) = delete;

  // The file's size when opened.
  uint64_t size() const { return size_; }
  // Makes this the decoder's source; it must outlive the decoder's reads.
  void attach(jpeg_decompress_struct& c);

 private:
  JpegFileSource() = default;
  static boolean fill(j_decompress_ptr c);
  static void skip(j_decompress_ptr c, long bytes);

  // The decoder's source, and this behind it.
  struct Mgr {
    jpeg_source_mgr pub;
    JpegFileSource* self;
  };
  Mgr mgr_{};
  int fd_ = -1;
  uint64_t size_ = 0;
  std::unique_ptr<JOCTET[]> chunk_;
};

}  // namespace quenlory::still
