// Plain records passed between components besides the recipe: one catalog
// photo, and the choices of one export with their defaults.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "contract/json.h"
#include "contract/result.h"

namespace quenlory {

enum class PhotoKind : uint8_t { Raw = 0, Image = 1, Video = 2 };
enum class PickFlag : uint8_t { None = 0, Pick = 1, Reject = 2 };

// One catalog photo as the catalog reads it. Times are milliseconds since
// the Unix epoch (UTC).
struct Photo {
  int64_t id = 0;
  std::string path;
  std::string name;
  std::string ext;
  std::string folder;
  PhotoKind kind = PhotoKind::Image;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t orientation = 0;
  uint64_t bytes = 0;
  int64_t mtime = 0;
  std::optional<int64_t> taken_at;
  std::optional<std::string> day;  // "YYYY-MM-DD", UTC
  int64_t added_at = 0;
  std::string camera;
  std::string lens;
  std::optional<double> iso;
  std::optional<double> aperture;
  std::optional<double> shutter;  // seconds
  std::optional<double> focal;    // millimetres
  uint8_t rating = 0;
  PickFlag flag = PickFlag::None;
  std::string label;
  bool favorite = false;
  std::string title;
  std::string caption;
  std::string creator;
  std::string copyright;
  bool edited = false;
  int64_t rev = 0;
  int64_t recipe_rev = 0;
  std::optional<int64_t> copy_of;
  std::string copy_name;
  std::optional<int64_t> stack;
  bool missing = false;
  bool trashed = false;
  std::vector<std::string> keywords;

  // "35 mm · f/2.8 · 1/250 s · ISO 400"; parts without a positive value are left out.
  std::string exif_summary() const;

  bool operator==(const Photo&) const = default;
};

enum class ExportFormat : uint8_t { Jpeg, Png, Tiff, Webp, Avif, Jxl, Dng, Psd };
enum class ExportSpace : uint8_t { Srgb, DisplayP3, AdobeRgb, ProPhoto, Rec2020 };

struct ExportBorder {
  float width = 0;  // percent of the picture's shorter side, on each side
  std::array<uint8_t, 3> color{0, 0, 0};
  std::optional<std::pair<uint32_t, uint32_t>> aspect;  // width : height of the canvas

  bool operator==(const ExportBorder&) const = default;
};

// The choices of one export.
struct ExportOptions {
  ExportFormat format = ExportFormat::Jpeg;
  uint8_t bits = 8;      // 8, 16 or 32
  uint8_t quality = 90;  // 1 to 100
  ExportSpace space = ExportSpace::Srgb;
  std::optional<uint32_t> max_edge;  // none or 0 keeps the rendered size
  bool watermark = false;
  bool keep_metadata = true;
  bool copyright_only = false;
  bool sharpen_for_screen = false;
  std::string name_template = "{name}";
  std::string watermark_text;
  uint8_t watermark_pos = 8;       // 3 x 3 grid read row by row, 0 top left
  uint8_t watermark_size = 24;     // percent of the picture's width
  uint8_t watermark_opacity = 60;  // percent
  std::optional<ExportBorder> border;
  std::optional<uint8_t> ai_enlarge;  // 2, 4 or 6
  bool hdr_gain_map = false;
  std::vector<uint8_t> exif;  // Exif block to embed; not in the JSON form
  std::vector<uint8_t> icc;   // replaces the output space's own profile; not in the JSON form
  std::string xmp;  // XMP packet the Photoshop and JPEG writers embed; not in the JSON form

  // The defaults of every field (`default` itself is a C++ keyword).
  static ExportOptions defaults() { return {}; }

  bool operator==(const ExportOptions&) const = default;
};

// The photo as a key-ordered JSON object; absent optional fields are null.
JsonValue photo_to_json(const Photo& p);

// The 17 JSON members in field order (`exif` and `icc` are never written).
JsonValue export_options_to_json(const ExportOptions& o);
std::string export_options_to_json_string(const ExportOptions& o);
// Missing keys keep their defaults, unknown keys are ignored; also reads an
// array of up to 17 values in key order. Wrong types, values that do not fit
// and (in text) a key given twice fail the whole read.
Result<ExportOptions, std::string> export_options_from_json(const JsonValue& v);
Result<ExportOptions, std::string> export_options_from_json_str(std::string_view text);

const char* photo_kind_name(PhotoKind kind);
const char* pick_flag_name(PickFlag flag);
const char* export_format_name(ExportFormat format);
const char* export_space_name(ExportSpace space);

}  // namespace quenlory
