// Screenshots go through the export writers: the format from the path's
// extension, 8 bits, the picture kept display-encoded.
#include "ui/headless/picture_file.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "codecs/export.h"

namespace quenlory {
namespace {

// Turns 8-bit RGBA pixels into a picture file through the exporter. The general entry chooses the
// format by the path's extension and fails on an unknown one before it looks at the pixels, while
// the PNG entry skips that choice. Both end in the same writer, which checks the amount of data,
// scales it to floats and passes the exporter's error on as text.
std::optional<ExportFormat> format_of(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  // The unsigned parameter matters: tolower is undefined for negative values other than EOF, which
  // a plain char may hold. ".JPG" becomes ".jpg".
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == ".png") return ExportFormat::Png;
  if (ext == ".jpg" || ext == ".jpeg") return ExportFormat::Jpeg;
  if (ext == ".tif" || ext == ".tiff") return ExportFormat::Tiff;
  if (ext == ".webp") return ExportFormat::Webp;
  if (ext == ".avif") return ExportFormat::Avif;
  if (ext == ".jxl") return ExportFormat::Jxl;
  return std::nullopt;
}

Result<void, std::string> write_as(ExportFormat format, const std::filesystem::path& path,
                                   uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  const size_t n = size_t(width) * height * 4;
  // Guards the read of n bytes below; bytes beyond n are ignored.
  if (rgba.size() < n) return err(std::string("too few pixels"));
  std::vector<float> pixels(n);
  // Maps 0 to 0.0 and 255 to 1.0.
  std::transform(rgba.begin(), rgba.begin() + n, pixels.begin(),
                 [](uint8_t v) { return float(v) / 255.0f; });
  ExportOptions opts = ExportOptions::defaults();
  opts.format = format;
  if (auto r = exporter::write_export(path.string(), width, height, pixels, opts, false); !r)
    return err(r.error().text());
  return {};
}

}  // namespace

Result<void, std::string> write_rgba8_picture(const std::filesystem::path& path, uint32_t width,
                                              uint32_t height, std::span<const uint8_t> rgba) {
  const std::optional<ExportFormat> format = format_of(path);
  if (!format) return err("unknown picture extension \"" + path.extension().string() + "\"");
  return write_as(*format, path, width, height, rgba);
}

Result<void, std::string> write_rgba8_png(const std::filesystem::path& path, uint32_t width,
                                          uint32_t height, std::span<const uint8_t> rgba) {
  return write_as(ExportFormat::Png, path, width, height, rgba);
}

}  // namespace quenlory
