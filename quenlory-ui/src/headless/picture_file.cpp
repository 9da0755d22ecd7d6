// PNG through libpng's simplified interface, JPEG through TurboJPEG; both
// into a temporary name beside the target, renamed into place.
#include "ui/picture_file.h"

#include <png.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace quenlory {
namespace {

std::string lower_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

Result<void, std::string> write_png(const std::filesystem::path& to, uint32_t w, uint32_t h,
                                    std::span<const uint8_t> rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, to.c_str(), 0, rgba.data(), int(w * 4), nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return err(why);
  }
  return {};
}

Result<void, std::string> write_jpeg(const std::filesystem::path& to, uint32_t w, uint32_t h,
                                     std::span<const uint8_t> rgba) {
  tjhandle tj = tjInitCompress();
  if (!tj) return err(std::string(tjGetErrorStr()));
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj, rgba.data(), int(w), int(w * 4), int(h), TJPF_RGBA, &out, &size,
                             TJSAMP_420, 92, TJFLAG_ACCURATEDCT);
  std::string why = rc == 0 ? "" : tjGetErrorStr2(tj);
  tjDestroy(tj);
  if (rc != 0) {
    tjFree(out);
    return err(why);
  }
  FILE* f = std::fopen(to.c_str(), "wb");
  bool ok = f && std::fwrite(out, 1, size, f) == size;
  if (f && std::fclose(f) != 0) ok = false;
  tjFree(out);
  if (!ok) return err("could not write " + to.string());
  return {};
}

enum class Format { Png, Jpeg };

Result<void, std::string> write_as(Format format, const std::filesystem::path& path, uint32_t width,
                                   uint32_t height, std::span<const uint8_t> rgba) {
  if (rgba.size() < size_t(width) * height * 4) return err(std::string("too few pixels"));
  const bool png = format == Format::Png;
  std::filesystem::path tmp = path;
  tmp += ".part-" + std::to_string(getpid());
  Result<void, std::string> r =
      png ? write_png(tmp, width, height, rgba) : write_jpeg(tmp, width, height, rgba);
  std::error_code ec;
  if (r) {
    std::filesystem::rename(tmp, path, ec);
    if (ec) r = err(ec.message());
  }
  if (!r) std::filesystem::remove(tmp, ec);
  return r;
}

}  // namespace

Result<void, std::string> write_rgba8_picture(const std::filesystem::path& path, uint32_t width,
                                              uint32_t height, std::span<const uint8_t> rgba) {
  const std::string ext = lower_extension(path);
  if (ext == ".png") return write_as(Format::Png, path, width, height, rgba);
  if (ext == ".jpg" || ext == ".jpeg") return write_as(Format::Jpeg, path, width, height, rgba);
  return err("unknown picture extension \"" + ext + "\"");
}

Result<void, std::string> write_rgba8_png(const std::filesystem::path& path, uint32_t width,
                                          uint32_t height, std::span<const uint8_t> rgba) {
  return write_as(Format::Png, path, width, height, rgba);
}

}  // namespace quenlory
