// The rules of the export choices: border, watermark, metadata, long edge
// and the file name template.
#include "ui/dialogs/export/export_options.h"

#include <algorithm>

#include "ui/kit/trimmed.h"

namespace quenlory::export_opts_ui {

// Holds the rules behind the border, watermark, metadata, size and name controls as plain changes
// to ExportOptions, without drawing. Optional fields carry the off state: an empty border, aspect
// or max_edge means no border, the photo's own shape and the original size. Keep is not stored
// itself but spread over two flags, which set_keep writes and keep_of reads back.
const std::array<BorderShape, 7> kBorderShapes = {{{"Same as photo", std::nullopt},
                                                   {"1:1", std::pair<uint32_t, uint32_t>{1, 1}},
                                                   {"4:5", std::pair<uint32_t, uint32_t>{4, 5}},
                                                   {"3:2", std::pair<uint32_t, uint32_t>{3, 2}},
                                                   {"2:3", std::pair<uint32_t, uint32_t>{2, 3}},
                                                   {"16:9", std::pair<uint32_t, uint32_t>{16, 9}},
                                                   {"9:16", std::pair<uint32_t, uint32_t>{9, 16}}}};

void set_border(ExportOptions& options, bool on) {
  if (!on) {
    options.border.reset();
  } else if (!options.border) {
    // Defaults are set only when no border exists, so a repeated switch on keeps the chosen width,
    // colour and shape. Switching off discards them.
    ExportBorder b;
    b.width = 5;
    b.color = {255, 255, 255};
    options.border = b;
  }
}

std::string default_watermark_text(const Photo* photo) {
  if (photo && !photo->copyright.empty()) return photo->copyright;
  if (photo && !photo->creator.empty()) return "\xC2\xA9 " + photo->creator;
  return "\xC2\xA9";
}

void set_watermark(ExportOptions& options, bool on, const Photo* photo) {
  options.watermark = on;
  // Text already typed survives switching off and on; only blank text is filled in.
  if (on && trimmed(options.watermark_text).empty())
    options.watermark_text = default_watermark_text(photo);
}

Keep keep_of(const ExportOptions& options) {
  if (!options.keep_metadata) return Keep::Nothing;
  return options.copyright_only ? Keep::CopyrightOnly : Keep::Everything;
}

void set_keep(ExportOptions& options, Keep keep) {
  switch (keep) {
    case Keep::Everything:
      options.keep_metadata = true;
      options.copyright_only = false;
      break;
    case Keep::CopyrightOnly:
      options.keep_metadata = true;
      options.copyright_only = true;
      break;
    case Keep::Nothing:
      options.keep_metadata = false;
      break;
  }
}

std::string_view keep_note(Keep keep) {
  switch (keep) {
    case Keep::Everything:
      return "Camera, exposure, title, rating and keywords go out. The place it was taken is "
             "left out.";
    case Keep::CopyrightOnly:
      return "Only who made it and the copyright go out.";
    case Keep::Nothing:
      break;
  }
  return "No details go out with the file.";
}

void set_max_edge(ExportOptions& options, int value) {
  // Clamping before the cast keeps a negative value from wrapping: -5 becomes 0 and so the
  // original size, while 40000 becomes 30000.
  value = std::clamp(value, 0, 30000);
  if (value == 0)
    options.max_edge.reset();
  else
    options.max_edge = uint32_t(value);
}

void append_token(ExportOptions& options, std::string_view token) {
  options.name_template += token;
}

}  // namespace quenlory::export_opts_ui
