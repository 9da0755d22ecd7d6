// Face detection on the detector model (whole picture and tiles), greedy
// overlap removal, alignment and the identity vector of each face.
#include "ai/faces.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "ai/model_input.h"
#include "ai/sessions.h"
#include "codecs/linear_image.h"
#include "ort.h"

namespace quenlory::ai {

namespace faces {

namespace {

// Boxes that are apart or only touch give 0. Without the test, two negative sides would multiply
// to a positive area.
float intersection(const Face& a, const Face& b) {
  float w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
  float h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
  return (w <= 0 || h <= 0) ? 0.0f : w * h;
}

}  // namespace

// Turns a float into an integer that sorts the same way. Negative floats grow as integers with
// their magnitude, so their lower 31 bits are flipped: -0.0 becomes -1, just below +0.0 at 0. NaN
// gets a fixed place too, which keeps the sorts below on a valid ordering.
int32_t total_order_key(float f) {
  int32_t i = std::bit_cast<int32_t>(f);
  return i ^ ((i >> 31) & 0x7fffffff);
}

Rgb Rgb::from_image(const LinearImage& picture) {
  return {unit_rgb(picture.to_srgb_u8()), picture.width, picture.height};
}

Colour sample_pixel(const Rgb& p, const CropTransform& t, size_t n, size_t column, size_t row) {
  float sum[3] = {0, 0, 0};
  // Stops just short of the last pixel so that a right-hand neighbour exists: at width 100, x ends
  // at 98.999, between pixels 98 and 99. A picture one pixel wide gives 0.
  const float xmax = std::max(float(p.width) - 1.001f, 0.0f);
  const float ymax = std::max(float(p.height) - 1.001f, 0.0f);
  // Like std::clamp, but a NaN position becomes 0 instead of an index.
  auto limit = [](float v, float hi) { return v > 0.0f ? std::min(v, hi) : 0.0f; };
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      float u = float(column) + (float(j) + 0.5f) / float(n);
      float v = float(row) + (float(i) + 0.5f) / float(n);
      // Pixel centres lie at half coordinates, so 0.5 comes off to get an index position.
      float x = limit(t.tx + t.a * u - t.b * v - 0.5f, xmax);
      float y = limit(t.ty + t.b * u + t.a * v - 0.5f, ymax);
      size_t x0 = size_t(std::floor(x)), y0 = size_t(std::floor(y));
      size_t x1 = std::min(x0 + 1, p.width - 1), y1 = std::min(y0 + 1, p.height - 1);
      float fx = x - float(x0), fy = y - float(y0);
      for (size_t c = 0; c < 3; ++c) {
        auto P = [&](size_t xx, size_t yy) { return p.data[(yy * p.width + xx) * 3 + c]; };
        sum[c] += (1 - fy) * ((1 - fx) * P(x0, y0) + fx * P(x1, y0)) +
                  fy * ((1 - fx) * P(x0, y1) + fx * P(x1, y1));
      }
    }
  float k = float(n * n);
  return {sum[0] / k, sum[1] / k, sum[2] / k};
}

// Fills the upper left cols x rows of three side x side planes with values scaled by 255; the rest
// stays 0 as padding. cols and rows must not exceed side.
std::vector<float> sample_planes(const Rgb& picture, const CropTransform& t, size_t n, size_t cols,
                                 size_t rows, size_t side, bool bgr) {
  const size_t plane = side * side;
  std::vector<float> out(3 * plane, 0.0f);
  // Only the outer planes trade places: with bgr, red goes to the third plane and blue to the
  // first, while green stays in the middle.
  float* first = &out[bgr ? 2 * plane : 0];
  float* last = &out[bgr ? 0 : 2 * plane];
  for (size_t r = 0; r < rows; ++r)
    for (size_t c = 0; c < cols; ++c) {
      Colour col = sample_pixel(picture, t, n, c, r);
      first[r * side + c] = col.r * 255.0f;
      out[plane + r * side + c] = col.g * 255.0f;
      last[r * side + c] = col.b * 255.0f;
    }
  return out;
}

// Turns the grid outputs of each stride into boxes and landmarks, first in the 640-pixel input,
// then divided by s and shifted by (wx, wy) into the picture.
std::vector<Face> decode(const std::vector<Stride>& levels, float wx, float wy, float s) {
  std::vector<Face> out;
  for (const Stride& L : levels) {
    // Stride 16 gives 40 cells a side, so cell 85 is row 2, column 5; an x offset of 0.5 there
    // puts the centre at (0.5 + 5) * 16 = 88.
    const size_t k = L.stride, f = 640 / k;
    const size_t m = std::min({f * f, L.cls.size(), L.obj.size()});
    for (size_t j = 0; j < m; ++j) {
      size_t row = j / f, col = j - row * f;
      // The geometric mean of the two outputs: 0.9 and 0.6 give about 0.73 and pass the 0.7 limit.
      // The same test skips cells whose box or landmark values are cut short.
      float score = std::sqrt(std::clamp(L.cls[j], 0.0f, 1.0f) * std::clamp(L.obj[j], 0.0f, 1.0f));
      if (score < 0.7f || L.bbox.size() < 4 * j + 4 || L.kps.size() < 10 * j + 10) continue;
      const float* d = &L.bbox[4 * j];
      float fk = float(k);
      // Sizes come as logarithms in units of the stride, so the exponential keeps them positive.
      float bw = std::exp(d[2]) * fk, bh = std::exp(d[3]) * fk;
      float cx = (d[0] + float(col)) * fk, cy = (d[1] + float(row)) * fk;
      Face face;
      face.x = (cx - 0.5f * bw) / s + wx;
      face.y = (cy - 0.5f * bh) / s + wy;
      face.w = bw / s;
      face.h = bh / s;
      for (size_t t = 0; t < 5; ++t) {
        face.landmarks[2 * t] = (L.kps[10 * j + 2 * t] + float(col)) * fk / s + wx;
        face.landmarks[2 * t + 1] = (L.kps[10 * j + 2 * t + 1] + float(row)) * fk / s + wy;
      }
      face.score = score;
      out.push_back(face);
    }
  }
  return out;
}

// Greedy removal: best score first, each face compared only with those already kept, so a dropped
// face cannot suppress another. Equal scores keep their input order.
std::vector<Face> keep_best(std::vector<Face> faces, float threshold) {
  std::stable_sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) {
    return total_order_key(a.score) > total_order_key(b.score);
  });
  std::vector<Face> kept;
  for (const Face& f : faces) {
    bool drop = false;
    for (const Face& k : kept) {
      float inter = intersection(f, k);
      if (inter <= 0) continue;
      float a1 = f.w * f.h, a2 = k.w * k.h;
      // The second test catches a small box inside a large one, which the overlap ratio misses: 10
      // x 10 within 40 x 40 has a ratio of only 0.0625, but its whole area is covered.
      if (inter / (a1 + a2 - inter) > threshold || inter > 0.7f * std::min(a1, a2)) {
        drop = true;
        break;
      }
    }
    if (!drop) kept.push_back(f);
  }
  return kept;
}

// Square windows for a second look at larger pictures, spread evenly so that the first and last
// touch the borders; none when the longer edge is under 901.
std::vector<Window> tiles(size_t width, size_t height) {
  std::vector<Window> out;
  if (std::max(width, height) < 901) return out;
  const float W = float(width), H = float(height);
  const float t = float(std::min<size_t>({width, height, 640}));
  // Enough tiles for neighbours to overlap by at least a fifth. At 1600 x 1000, t is 640: three
  // columns at 0, 480 and 960, and two rows at 0 and 360.
  auto count = [&](float side) {
    return std::max<size_t>(size_t(std::ceil((side - 0.2f * t) / (0.8f * t))), 1);
  };
  const size_t rows = count(H), cols = count(W);
  for (size_t i = 0; i < rows; ++i)
    for (size_t j = 0; j < cols; ++j) {
      float x = cols == 1 ? 0.0f : (W - t) * float(j) / float(cols - 1);
      float y = rows == 1 ? 0.0f : (H - t) * float(i) / float(rows - 1);
      out.push_back({x, y, t, t});
    }
  return out;
}

// Least-squares fit of rotation, scale and shift from the five landmarks to the template, returned
// inverted because sampling goes from crop pixel to picture.
CropTransform alignment(const Face& face) {
  static const float kTemplate[10] = {38.2946f, 51.6963f, 73.5318f, 51.5014f, 56.0252f,
                                      71.7366f, 41.5493f, 92.3655f, 70.7299f, 92.2041f};
  // The mean of the template's points; it must change together with kTemplate.
  const float tmx = 56.02616f, tmy = 71.90078f;
  float mx = 0, my = 0;
  for (size_t t = 0; t < 5; ++t) mx += face.landmarks[2 * t], my += face.landmarks[2 * t + 1];
  mx /= 5, my /= 5;
  float d = 0, sa = 0, sb = 0;
  for (size_t t = 0; t < 5; ++t) {
    float px = face.landmarks[2 * t] - mx, py = face.landmarks[2 * t + 1] - my;
    float qx = kTemplate[2 * t] - tmx, qy = kTemplate[2 * t + 1] - tmy;
    d += px * px + py * py;
    sa += px * qx + py * qy;
    sb += px * qy - py * qx;
  }
  d = std::max(d, 1e-9f);
  float a = sa / d, b = sb / d;
  float tx = tmx - (a * mx - b * my), ty = tmy - (b * mx + a * my);
  float k = a * a + b * b;
  CropTransform inv;
  // The inverse of a turn with scale divides by the squared scale and reverses the angle: a = 0.5,
  // b = 0 gives k = 0.25 and inv.a = 2, two picture pixels per crop pixel.
  inv.a = a / k;
  inv.b = -b / k;
  inv.tx = -(inv.a * tx - inv.b * ty);
  inv.ty = -(inv.b * tx + inv.a * ty);
  return inv;
}

}  // namespace faces

AiResult<std::shared_ptr<sessions::Guarded>> AiRuntime::face_session(std::string_view file) const {
  if (!can_run(file)) return err(AiError::missing_model(std::string(file)));
  return sessions::cached_session(model_path(file), 2);
}

AiResult<std::vector<faces::Face>> AiRuntime::detect_window(const faces::Rgb& picture,
                                                            const faces::Window& w) const {
  // One scale for both sides keeps the proportions. A 1600 x 1000 window gets s = 0.4 and fills
  // 640 x 400 of the input, with 3 x 3 samples per pixel.
  const float s = std::min(640.0f / w.w, 640.0f / w.h);
  const size_t cols = std::clamp<size_t>(size_t(std::round(w.w * s)), 1, 640);
  const size_t rows = std::clamp<size_t>(size_t(std::round(w.h * s)), 1, 640);
  const size_t n = std::clamp<size_t>(size_t(std::ceil(1.0f / s)), 1, 4);
  std::vector<float> input =
      faces::sample_planes(picture, {1.0f / s, 0.0f, w.x, w.y}, n, cols, rows, 640, true);
  auto session = face_session("face-detect.onnx");
  if (!session) return err(std::move(session.error()));
  const int64_t shape[4] = {1, 3, 640, 640};
  auto tensor = ort::tensor_f32(shape, input);
  if (!tensor) return err(std::move(tensor.error()));
  // Stride by stride, four names each: the l * 4 + p index below depends on this order.
  std::vector<std::string> wanted;
  for (int k : {8, 16, 32})
    for (const char* name : {"cls_", "obj_", "bbox_", "kps_"})
      wanted.push_back(name + std::to_string(k));
  std::lock_guard lock((*session)->mutex);
  OrtSession* raw = (*session)->session.get();
  std::vector<std::string> inputs = ort::input_names(raw);
  if (inputs.empty()) return err(AiError::onnx("the model has no inputs"));
  auto out = ort::run_wanted(raw, {inputs[0]}, {tensor->get()}, wanted);
  if (!out) return err(std::move(out.error()));
  std::vector<faces::Stride> levels;
  for (size_t l = 0; l < 3; ++l) {
    faces::Stride st;
    st.stride = size_t(8) << l;
    std::vector<float>* parts[4] = {&st.cls, &st.obj, &st.bbox, &st.kps};
    for (size_t p = 0; p < 4; ++p) {
      auto& o = out.value()[l * 4 + p];
      if (!o) return err(AiError::onnx("face-detect.onnx has no " + wanted[l * 4 + p] + " output"));
      *parts[p] = std::move(o->values);
    }
    levels.push_back(std::move(st));
  }
  return faces::decode(levels, w.x, w.y, s);
}

AiResult<std::vector<faces::Face>> AiRuntime::find_faces(const faces::Rgb& picture) const {
  const float W = float(picture.width), H = float(picture.height);
  auto whole = detect_window(picture, {0, 0, W, H});
  if (!whole) return err(std::move(whole.error()));
  std::vector<faces::Face> all = std::move(whole.value());
  for (const faces::Window& tile : faces::tiles(picture.width, picture.height)) {
    auto found = detect_window(picture, tile);
    if (!found) return err(std::move(found.error()));
    // A box within 4 pixels of the tile's edge may be a face cut in two; the overlapping tile or
    // the whole-picture pass can supply it complete.
    for (const faces::Face& f : *found)
      if (f.x > tile.x + 4 && f.y > tile.y + 4 && f.x + f.w < tile.x + tile.w - 4 &&
          f.y + f.h < tile.y + tile.h - 4)
        all.push_back(f);
  }
  // The same face often comes from several windows, so removal runs over the joined list, and the
  // size limit applies only to what survives.
  std::vector<faces::Face> kept = faces::keep_best(std::move(all), 0.35f);
  std::erase_if(kept, [](const faces::Face& f) { return std::min(f.w, f.h) < 12.0f; });
  // Largest area first; face_landmarks relies on this when it cuts the list.
  std::stable_sort(kept.begin(), kept.end(), [](const faces::Face& a, const faces::Face& b) {
    return faces::total_order_key(a.w * a.h) > faces::total_order_key(b.w * b.h);
  });
  return kept;
}

// Samples the aligned face at 112 x 112 in RGB order, unlike the detector's BGR input, and
// normalises the model's output.
AiResult<std::vector<float>> AiRuntime::describe_face(const faces::Rgb& picture,
                                                      const faces::Face& face) const {
  const CropTransform t = faces::alignment(face);
  const size_t n = std::clamp<size_t>(size_t(std::ceil(std::sqrt(t.a * t.a + t.b * t.b))), 1, 4);
  std::vector<float> input = faces::sample_planes(picture, t, n, 112, 112, 112, false);
  auto session = face_session("face-embed.onnx");
  if (!session) return err(std::move(session.error()));
  const int64_t shape[4] = {1, 3, 112, 112};
  auto out = sessions::run_named_input(*session, "data", shape, input);
  if (!out) return err(std::move(out.error()));
  normalise_l2(out->values, 1e-8f);
  return std::move(out->values);
}

AiResult<std::vector<DetectedFace>> AiRuntime::faces(const LinearImage& picture,
                                                     bool describe) const {
  std::vector<DetectedFace> out;
  if (picture.width == 0 || picture.height == 0) return out;
  LinearImage small = picture.resize_max_edge(1600);
  faces::Rgb rgb = faces::Rgb::from_image(small);
  auto found = find_faces(rgb);
  if (!found) return err(std::move(found.error()));
  const float W = float(small.width), H = float(small.height);
  for (const faces::Face& f : *found) {
    DetectedFace d;
    if (describe) {
      auto e = describe_face(rgb, f);
      if (!e) return err(std::move(e.error()));
      d.embedding = std::move(e.value());
    }
    // Position and size are limited separately: a box starting left of the picture moves to 0 with
    // its width unchanged, so x + w can exceed 1.
    d.x = std::clamp(f.x / W, 0.0f, 1.0f);
    d.y = std::clamp(f.y / H, 0.0f, 1.0f);
    d.w = std::min(f.w / W, 1.0f);
    d.h = std::min(f.h / H, 1.0f);
    d.score = f.score;
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace quenlory::ai
