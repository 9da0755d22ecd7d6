// Saving the 16-bit RGBA PNG files of the AI results through a temporary file.
#include <filesystem>

#include "codecs/atomic_file.h"
#include "export_raster.h"

namespace quenlory::exporter {

CodecResult<void> save_png_rgba16(const std::string& path, const uint16_t* samples, uint32_t width,
                                  uint32_t height) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  if (ec) return err(CodecError::io(folder.string() + ": " + ec.message()));
  auto file = AtomicFile::create(path);
  if (!file) return err(std::move(file).error());
  if (auto r = encode_png_rgba16(file->stream(), samples, width, height); !r) return r;
  return file->commit();
}

}  // namespace quenlory::exporter
