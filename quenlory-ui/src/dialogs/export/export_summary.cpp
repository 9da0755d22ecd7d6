// The export summary's sizes, estimate and watermark place, and its drawing.
#include "ui/dialogs/export/export_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "codecs/mark.h"
#include "contract/utf8.h"
#include "ui/kit/theme.h"

namespace quenlory::export_summary {

namespace {

// Works out what an export will measure and weigh, and draws a small likeness of it. summarize
// follows the photo's size through turn, crop, enlargement, border and long edge limit;
// show_summary paints the result as a scaled box, and estimate_bytes turns the output pixels,
// border included, into a rough file size. Sizes computed here go through side, which rounds and
// gives at least 1, so a narrow crop cannot reach zero.
uint32_t side(double v) { return uint32_t(std::max(std::round(v), 1.0)); }

}  // namespace

Summary summarize(uint32_t width, uint32_t height, const Geometry& geometry,
                  const ExportOptions& options) {
  double w = std::max<uint32_t>(width, 1), h = std::max<uint32_t>(height, 1);
  // An odd number of quarter turns swaps the sides. This comes before the crop because the crop
  // fractions apply to the turned picture: 6000 by 4000 turned once and cropped to half its width
  // gives 2000 by 6000.
  if (geometry.quarter % 2) std::swap(w, h);
  uint32_t pw = side(w * geometry.crop[2]), ph = side(h * geometry.crop[3]);
  if (options.ai_enlarge) {
    const uint32_t f = std::max<uint32_t>(*options.ai_enlarge, 1);
    pw *= f;
    ph *= f;
  }
  Summary s;
  if (options.border) {
    // The limit goes to framed_fit together with the border, so it is not applied a second time
    // here.
    const mark::FramedSize fs = mark::framed_fit(pw, ph, *options.border, options.max_edge);
    s.out_width = fs.canvas_width, s.out_height = fs.canvas_height;
    s.pic_width = fs.picture_width, s.pic_height = fs.picture_height;
  } else {
    const uint32_t longer = std::max(pw, ph);
    // The limit only shrinks, and 0 counts as none. For 6000 by 4000 and a limit of 2048, k is
    // about 0.341 and the result is 2048 by 1365.
    if (options.max_edge && *options.max_edge && longer > *options.max_edge) {
      const double k = double(*options.max_edge) / double(longer);
      pw = side(pw * k), ph = side(ph * k);
    }
    s.out_width = s.pic_width = pw;
    s.out_height = s.pic_height = ph;
  }
  // Fits the longer side of the output into 220 units on screen, and the cap of 1 keeps smaller
  // outputs at their own size.
  s.scale = std::min(220.0f / float(std::max(s.out_width, s.out_height)), 1.0f);
  return s;
}

uint64_t estimate_bytes(uint32_t width, uint32_t height, const ExportOptions& o) {
  // The factor is 1 at quality 90 and drops by e for every 22 points: about 0.37 at 68 and about
  // 1.58 at 100.
  const double q = std::exp((double(o.quality) - 90.0) / 22.0);
  // Estimated bytes per pixel for the chosen format and depth.
  double b = 0;
  switch (o.format) {
    case ExportFormat::Jpeg:
      b = 0.45 * q;
      break;
    case ExportFormat::Png:
      b = o.bits == 16 ? 4 : 2;
      break;
    case ExportFormat::Tiff:
      b = o.bits == 32 ? 12 : 6;
      break;
    case ExportFormat::Webp:
      b = o.quality > 99 ? 1.4 : 0.3 * q;
      break;
    case ExportFormat::Avif:
      b = 0.2;
      break;
    case ExportFormat::Jxl:
      b = 0.25;
      break;
    case ExportFormat::Dng:
      b = 4;
      break;
    case ExportFormat::Psd:
      b = o.bits == 16 ? 6 : 3;
      break;
  }
  // Multiplying as doubles avoids 32-bit overflow on large pictures. A JPEG of 2048 by 1365 at
  // quality 90 gives 1257984 plus the fixed 20000, which size_text shows as 1.2 MB.
  return uint64_t(std::floor(double(width) * double(height) * b)) + 20000;
}

std::string size_text(uint64_t bytes) {
  char buf[32];
  // From 1048576 bytes up the size is shown in MB with one decimal; below that, KB are rounded up,
  // so a single byte still reads 1 KB.
  if (bytes >= 1048576)
    std::snprintf(buf, sizeof buf, "%.1f MB", double(bytes) / 1048576.0);
  else
    std::snprintf(buf, sizeof buf, "%llu KB", (unsigned long long)((bytes + 1023) / 1024));
  return buf;
}

std::string pixels_text(const Summary& s) {
  return std::to_string(s.out_width) + " \xC3\x97 " + std::to_string(s.out_height);
}

WatermarkPlace watermark_place(const ExportOptions& o, ImVec2 min, ImVec2 max, size_t characters) {
  const float w = max.x - min.x;
  WatermarkPlace place;
  // Shares the wanted part of the picture width among the characters and scales that to a text
  // size. A width of 200, a size of 30 and 12 characters give 200 * 0.3 / 12 * 1.7 = 8.5. Counting
  // at least one character avoids a division by zero.
  place.size = std::clamp(
      w * float(o.watermark_size) / 100.0f / float(std::max<size_t>(characters, 1)) * 1.7f, 5.0f,
      40.0f);
  const float m = 0.03f * w;
  // Position 5 gives column 2 and row 1, the middle of the right edge. The row is capped so that a
  // number above 8 still indexes ys within bounds.
  const int column = o.watermark_pos % 3, row = std::min(o.watermark_pos / 3, 2);
  const float xs[3] = {min.x + m, (min.x + max.x) / 2, max.x - m};
  const float ys[3] = {min.y + m, (min.y + max.y) / 2, max.y - m};
  place.anchor = ImVec2(xs[column], ys[row]);
  // The share of the text's own size by which it is shifted back from the anchor: 0 starts at it,
  // 0.5 centres on it and 1 ends at it, so edge text grows inwards.
  place.align = ImVec2(0.5f * float(column), 0.5f * float(row));
  place.alpha = uint8_t(std::min(float(o.watermark_opacity) / 100.0f * 255.0f, 255.0f));
  return place;
}

void show_summary(const Photo* photo, const Recipe& recipe, const ExportOptions& options,
                  std::optional<ImTextureID> thumb, const Palette& p) {
  using theme::Family;
  if (!photo) {
    theme::label(Family::Proportional, 11.0f, theme::col(p.text_dim),
                 "Open a photo to see the result here.");
    return;
  }
  const Summary s = summarize(photo->width, photo->height, recipe.geometry, options);
  const ImVec2 box(float(s.out_width) * s.scale, float(s.out_height) * s.scale);
  // Taken before Dummy, which reserves the box in the layout and moves the cursor on. The draw
  // list calls below take absolute positions and reserve nothing themselves.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(box);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (options.border) {
    const auto& c = options.border->color;
    dl->AddRectFilled(at, ImVec2(at.x + box.x, at.y + box.y), IM_COL32(c[0], c[1], c[2], 255));
  }
  // Centres the picture on the canvas. The subtraction is unsigned, so the picture must not be
  // larger than the canvas; without a border the two are equal and the offset is 0.
  const ImVec2 pic_min(at.x + float(s.out_width - s.pic_width) / 2 * s.scale,
                       at.y + float(s.out_height - s.pic_height) / 2 * s.scale);
  const ImVec2 pic_max(pic_min.x + float(s.pic_width) * s.scale,
                       pic_min.y + float(s.pic_height) * s.scale);
  if (thumb)
    dl->AddImage(*thumb, pic_min, pic_max);
  else
    dl->AddRectFilled(pic_min, pic_max, theme::col(p.bg_raised));
  if (options.watermark && !is_blank(options.watermark_text)) {
    size_t characters = 0;
    // Counts characters, not bytes, so a two-byte sign does not make the text smaller. When
    // nothing decodes, the step is one byte, which guarantees that the loop ends.
    for (size_t i = 0; i < options.watermark_text.size();) {
      char32_t c;
      const size_t n = utf8_decode(options.watermark_text, i, c);
      i += n ? n : 1;
      ++characters;
    }
    const WatermarkPlace wp = watermark_place(options, pic_min, pic_max, characters);
    const ImVec2 ts = theme::text_size(Family::Proportional, wp.size, options.watermark_text);
    const ImVec2 top_left(wp.anchor.x - ts.x * wp.align.x, wp.anchor.y - ts.y * wp.align.y);
    theme::paint_text(dl, top_left, Family::Proportional, wp.size,
                      IM_COL32(255, 255, 255, wp.alpha), options.watermark_text);
  }
  ImGui::Dummy(ImVec2(0, 8));
  const auto fact = [&](const char* key, const std::string& value) {
    theme::label(Family::Proportional, 11.0f, theme::col(p.text_dim), key);
    ImGui::SameLine();
    theme::label(Family::Medium, 11.5f, theme::col(p.text), value);
  };
  fact("Size", pixels_text(s));
  fact("File, about", size_text(estimate_bytes(s.out_width, s.out_height, options)));
}

}  // namespace quenlory::export_summary
