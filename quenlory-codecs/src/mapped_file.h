// A file's bytes mapped read-only with their pages present at once: reading a
// large picture into fresh memory costs ten times as much in page faults.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "codecs/linear_image.h"

namespace quenlory::still {

class MappedFile {
 public:
  // The whole file; what is not a mappable regular file is read instead.
  static CodecResult<MappedFile> open(const std::filesystem::path& path);
  MappedFile(MappedFile&& o) noexcept;
  MappedFile& operator=(MappedFile&&) = delete;
  MappedFile(const MappedFile&) = delete;
  ~MappedFile();
  std::span<const uint8_t> bytes() const { return bytes_; }

 private:
  MappedFile() = default;
  void* map_ = nullptr;
  size_t map_size_ = 0;
  std::vector<uint8_t> read_;  // when not mapped
  std::span<const uint8_t> bytes_;
};

}  // namespace quenlory::still
