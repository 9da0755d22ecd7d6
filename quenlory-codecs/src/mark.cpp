// Border, watermark and text masks: glyph outlines from FreeType flattened
// into segments and filled with the non-zero rule on four sub-scanlines.
#include "codecs/mark.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <string>

#include "utf8.h"

namespace quenlory::embedded {
// Turns text into a coverage mask, blends it onto float RGBA pixels, and sizes and fills border
// canvases. text_mask sends FreeType outlines through the ft_ callbacks into a Pen, which collects
// straight segments in y-down mask coordinates, and fill turns those into coverage from 0 to 1.
// draw_marks calls text_mask twice, once to measure and once at the final size, before blend_mask
// places the result.
extern const std::string_view plex_sans_medium_ttf;
}

namespace quenlory::mark {

// Takes mask coordinates with the origin already applied, while the other drawing calls take
// coordinates relative to the glyph origin.
void Pen::segment_to(float px, float py) {
  segments.push_back({cur_x, cur_y, px, py});
  cur_x = px;
  cur_y = py;
}

// Font y grows upwards and mask y downwards: with origin_y 90, a point 70 above the baseline lands
// at y 20. No segment is added, but the start is kept for close().
void Pen::move_to(float x, float y) {
  start_x = cur_x = origin_x + x;
  start_y = cur_y = origin_y - y;
}

void Pen::line_to(float x, float y) { segment_to(origin_x + x, origin_y - y); }

void Pen::quad_to(float cx, float cy, float x, float y) {
  // segment_to moves cur_x and cur_y at each step, so the curve's start is copied first. At i = 8,
  // u is 0 and the last point is the end point itself.
  const float x0 = cur_x, y0 = cur_y;
  const float mcx = origin_x + cx, mcy = origin_y - cy;
  const float x1 = origin_x + x, y1 = origin_y - y;
  for (int i = 1; i <= 8; ++i) {
    const float t = i / 8.0f, u = 1 - t;
    segment_to(u * u * x0 + 2 * t * u * mcx + t * t * x1,
               u * u * y0 + 2 * t * u * mcy + t * t * y1);
  }
}

void Pen::curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  const float x0 = cur_x, y0 = cur_y;
  const float ax = origin_x + c1x, ay = origin_y - c1y;
  const float bx = origin_x + c2x, by = origin_y - c2y;
  const float x1 = origin_x + x, y1 = origin_y - y;
  for (int i = 1; i <= 12; ++i) {
    const float t = i / 12.0f, u = 1 - t;
    // Cubic Bernstein weights, which add up to 1 for each t.
    const float k0 = u * u * u, k1 = 3 * t * u * u, k2 = 3 * t * t * u, k3 = t * t * t;
    segment_to(k0 * x0 + k1 * ax + k2 * bx + k3 * x1, k0 * y0 + k1 * ay + k2 * by + k3 * y1);
  }
}

// fill needs closed contours: with an edge missing, the windings on a scanline would not return to
// zero and the span would run on to the next crossing.
void Pen::close() {
  if (cur_x != start_x || cur_y != start_y) segment_to(start_x, start_y);
}

namespace {

struct Outliner {
  Pen* pen;
  bool open = false;
};

constexpr float kUnit = 1.0f / 64.0f;  // FreeType's 26.6 pixel coordinates

int ft_move(const FT_Vector* to, void* user) {
  auto* o = static_cast<Outliner*>(user);
  // FreeType contours are closed implicitly; the pen needs the closing edge.
  if (o->open) o->pen->close();
  o->pen->move_to(to->x * kUnit, to->y * kUnit);
  // The next move closes this contour. The last contour has no later move, so text_mask closes it.
  o->open = true;
  return 0;
}
int ft_line(const FT_Vector* to, void* user) {
  static_cast<Outliner*>(user)->pen->line_to(to->x * kUnit, to->y * kUnit);
  return 0;
}
int ft_conic(const FT_Vector* c, const FT_Vector* to, void* user) {
  static_cast<Outliner*>(user)->pen->quad_to(c->x * kUnit, c->y * kUnit, to->x * kUnit,
                                             to->y * kUnit);
  return 0;
}
int ft_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  static_cast<Outliner*>(user)->pen->curve_to(c1->x * kUnit, c1->y * kUnit, c2->x * kUnit,
                                              c2->y * kUnit, to->x * kUnit, to->y * kUnit);
  return 0;
}

// Owns the library and a face that reads the embedded font bytes in place. If either step fails,
// face stays null and text_mask returns an all-zero mask sized from its fallback metrics.
struct Font {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  Font() {
    if (FT_Init_FreeType(&lib)) return;
    const auto& data = embedded::plex_sans_medium_ttf;
    if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(data.data()),
                           static_cast<FT_Long>(data.size()), 0, &face))
      face = nullptr;
  }
  ~Font() {
    // The face goes first, because FT_Done_FreeType also destroys any faces the library still has.
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
};

// Adds to m.values, which must therefore start at zero.
void fill(TextMask& m, const std::vector<Pen::Segment>& segs) {
  struct Crossing {
    float x;
    int winding;
  };
  std::vector<Crossing> xs;
  for (uint32_t r = 0; r < m.height; ++r) {
    for (int k = 0; k < 4; ++k) {
      // Samples the middle of each quarter row: row 0 is cut at y = 0.125, 0.375, 0.625 and 0.875.
      const float y = r + 0.25f * (k + 0.5f);
      xs.clear();
      for (const auto& s : segs) {
        // The half-open test counts a vertex shared by two segments running the same way once, not
        // twice. It also drops horizontal segments before the division by y1 - y0.
        if ((s.y0 <= y) == (s.y1 <= y)) continue;
        xs.push_back({s.x0 + (y - s.y0) / (s.y1 - s.y0) * (s.x1 - s.x0), s.y1 > s.y0 ? 1 : -1});
      }
      std::stable_sort(xs.begin(), xs.end(),
                       [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
      int sum = 0;
      for (size_t i = 0; i + 1 < xs.size(); ++i) {
        sum += xs[i].winding;
        // Overlapping contours of one direction reach 2 and stay filled, while a counter running
        // the other way brings the sum back to 0 and leaves a hole.
        if (sum == 0) continue;
        float s = std::max(xs[i].x, 0.0f);
        const float e = std::min(xs[i + 1].x, static_cast<float>(m.width));
        while (s < e) {
          // Splits the span at pixel borders: from 2.3 to 4.1 it adds 0.25 times 0.7, 1 and 0.1 to
          // pixels 2, 3 and 4.
          const float c = std::min(std::floor(s) + 1, e);
          m.values[size_t(r) * m.width + size_t(s)] += 0.25f * (c - s);
          s = c;
        }
      }
    }
  }
  for (float& v : m.values) v = std::min(v, 1.0f);
}

}  // namespace

// size is the em in pixels, since 72 dpi makes a point one pixel. A padding of a tenth of it,
// rounded up, goes around the text.
TextMask text_mask(std::string_view text, float size) {
  const float p = std::ceil(0.1f * size);
  Font font;
  float ascent = 1.025f * size, descent = 0.275f * size;
  if (font.face) {
    FT_Set_Char_Size(font.face, 0, static_cast<FT_F26Dot6>(std::lround(size * 64)), 72, 72);
    const float em = font.face->units_per_EM;
    ascent = std::abs(float(font.face->ascender)) * size / em;
    descent = std::abs(float(font.face->descender)) * size / em;
  }
  Pen pen;
  pen.origin_x = p;
  pen.origin_y = p + ascent;
  if (font.face) {
    const FT_Outline_Funcs funcs{ft_move, ft_line, ft_conic, ft_cubic, 0, 0};
    for (size_t i = 0; i < text.size();) {
      const FT_UInt glyph = FT_Get_Char_Index(font.face, next_utf8(text, i));
      // A character the font lacks is dropped without an advance. The loop relies on next_utf8 to
      // move i on.
      if (glyph == 0) continue;
      if (FT_Load_Glyph(font.face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) continue;
      FT_GlyphSlot slot = font.face->glyph;
      if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
        Outliner o{&pen};
        FT_Outline_Decompose(&slot->outline, &funcs, &o);
        if (o.open) pen.close();
      }
      // The linear advance is unhinted, in 16.16 pixels, so text width grows evenly with size,
      // which the measuring in draw_marks relies on.
      const float advance = slot->linearHoriAdvance / 65536.0f;
      pen.origin_x += advance > 0 ? advance : 0.5f * size;
    }
  }
  TextMask m;
  m.width = static_cast<uint32_t>(std::ceil(p + pen.origin_x));
  m.height = static_cast<uint32_t>(std::ceil(ascent + descent + 2 * p));
  m.values.assign(size_t(m.width) * m.height, 0.0f);
  if (!pen.segments.empty()) fill(m, pen.segments);
  return m;
}

// x and y place the mask's top left corner and may be negative, as whatever falls outside the
// picture is skipped. The picture's own alpha is left alone.
void blend_mask(std::vector<float>& pixels, uint32_t width, uint32_t height, const TextMask& mask,
                int64_t x, int64_t y, float value, float alpha) {
  for (uint32_t i = 0; i < mask.height; ++i) {
    const int64_t ty = y + i;
    if (ty < 0 || ty >= height) continue;
    for (uint32_t j = 0; j < mask.width; ++j) {
      const int64_t tx = x + j;
      if (tx < 0 || tx >= width) continue;
      const float w = alpha * mask.values[size_t(i) * mask.width + j];
      if (!(w > 0)) continue;
      float* px = &pixels[(size_t(ty) * width + size_t(tx)) * 4];
      for (int c = 0; c < 3; ++c) px[c] += (value - px[c]) * w;
    }
  }
}

void draw_marks(std::vector<float>& pixels, uint32_t width, uint32_t height,
                const ExportOptions& options) {
  const std::string_view text = trim_space(options.watermark_text);
  if (!options.watermark || text.empty()) return;
  if (pixels.size() < size_t(width) * height * 4) return;
  const float f = static_cast<float>(text_mask(text, 100.0f).width);
  const float s = static_cast<float>(std::clamp<int>(options.watermark_size, 3, 100));
  // f is the mask width at size 100, so this size makes the mask span about s percent of the
  // picture: width 4000, s 20 and f 500 give 160.
  const float size = std::max((float(width) * 100.0f) * s / 100.0f / std::max(f, 1.0f), 6.0f);
  const TextMask m = text_mask(text, size);
  const int64_t margin = static_cast<int64_t>(0.03 * std::min(width, height));
  // Positions run row by row over a 3 by 3 grid: 5 is column 2, at the right, and row 1, in the
  // middle.
  const int pos = std::min<int>(options.watermark_pos, 8);
  const int64_t W = width, H = height, mw = m.width, mh = m.height;
  const int64_t xs[3] = {margin, (W - mw) / 2, W - mw - margin};
  const int64_t ys[3] = {margin, (H - mh) / 2, H - mh - margin};
  const float strength = std::clamp<int>(options.watermark_opacity, 5, 100) / 100.0f;
  blend_mask(pixels, width, height, m, xs[pos % 3], ys[pos / 3], 1.0f, strength);
}

// border.width is a percentage of the shorter picture side, added on both sides: 3000x2000 with 5
// gets 100 a side, so t is 200 and the canvas 3200x2200.
FramedSize framed_fit(uint32_t w, uint32_t h, const ExportBorder& border,
                      std::optional<uint32_t> max_edge) {
  const float b = border.width > 0 ? border.width : 0.0f;  // NaN and negatives: 0
  const float t = std::round(float(std::min(w, h)) * b / 100.0f) * 2.0f;
  float W = float(w) + t, H = float(h) + t;
  const bool aspect = border.aspect && border.aspect->first && border.aspect->second;
  if (aspect) {
    const float g = float(border.aspect->first) / float(border.aspect->second);
    // The canvas only grows towards the asked aspect: 3200x2200 at 1:1 becomes 3200x3200.
    if (g > W / H)
      W = H * g;
    else
      H = W / g;
  }
  const auto C = static_cast<uint32_t>(std::round(W)), D = static_cast<uint32_t>(std::round(H));
  const uint32_t longest = std::max(C, D);
  if (!max_edge || *max_edge == 0 || longest <= *max_edge) return {C, D, w, h};
  const double L = *max_edge;
  auto scaled = [&](double a, double b) {
    return std::max<uint32_t>(static_cast<uint32_t>(std::round(L * a / b)), 1);
  };
  uint32_t Cs, Ds;
  if (aspect) {
    const double aw = border.aspect->first, ah = border.aspect->second;
    if (aw < ah)
      Cs = scaled(aw, ah), Ds = *max_edge;
    else
      Cs = *max_edge, Ds = scaled(ah, aw);
  } else if (C < D) {
    Cs = scaled(C, D), Ds = *max_edge;
  } else {
    Cs = *max_edge, Ds = scaled(D, C);
  }
  // The border shrinks with the canvas: 3200x2200 limited to 1600 gives 1600x1100, ts = 100 and u
  // = 0.5, so the picture becomes 1500x1000.
  const double ts = std::round(L / longest * std::min(w, h) * b / 100.0) * 2.0;
  const double u = std::min(std::max(Cs - ts, 1.0) / w, std::max(Ds - ts, 1.0) / h);
  const auto pw = std::min<uint32_t>(Cs, std::max<uint32_t>(uint32_t(std::round(w * u)), 1));
  const auto ph = std::min<uint32_t>(Ds, std::max<uint32_t>(uint32_t(std::round(h * u)), 1));
  return {Cs, Ds, pw, ph};
}

// The canvas is never smaller than the picture, and an odd leftover pixel goes to the right or
// bottom.
Canvas add_border_in(uint32_t pw, uint32_t ph, const std::vector<float>& pixels,
                     const ExportBorder& border, uint32_t cw, uint32_t ch) {
  Canvas c;
  c.width = std::max(cw, pw);
  c.height = std::max(ch, ph);
  const float colour[4] = {border.color[0] / 255.0f, border.color[1] / 255.0f,
                           border.color[2] / 255.0f, 1.0f};
  c.pixels.resize(size_t(c.width) * c.height * 4);
  for (size_t i = 0; i < c.pixels.size(); i += 4) std::copy(colour, colour + 4, &c.pixels[i]);
  const size_t ox = (c.width - pw) / 2, oy = (c.height - ph) / 2;
  // Copies only the whole rows that pixels holds; the rest keep the border colour. The added pw ==
  // 0 keeps the divisor above zero.
  const size_t rows = std::min<size_t>(ph, pixels.size() / (size_t(pw) * 4 + (pw == 0)));
  for (size_t y = 0; y < rows; ++y)
    std::copy_n(&pixels[y * pw * 4], size_t(pw) * 4, &c.pixels[((oy + y) * c.width + ox) * 4]);
  return c;
}

}  // namespace quenlory::mark
