// AiRuntime::ai_inpaint: places of the mask, a crop per place, a local or
// model fill with texture or grain, and the blend into one erase patch in
// the working space, smallest place first; places whose crops lie apart are
// erased side by side.
#include "ai/inpaint.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "ai/inpaint_texture.h"
#include "ai/refine.h"
#include "codecs/big_buffer.h"
#include "codecs/linear_image.h"
#include "codecs/patch.h"

namespace quenlory::ai {

namespace inpaint {

// Works in picture pixels: the place's box is scaled from mask pixels and gains two pads on each
// side, so a place 100 wide with sx 2 and pad 3 needs 212. The needed size and centre stay
// unclipped in the plan because model_fill lays its tiles by them; x, y, w and h are the crop that
// is read and written.
InpaintPlan plan(const inpaint_fill::Place& place, uint32_t pad, uint32_t width, uint32_t height,
                 float sx, float sy, float fill) {
  InpaintPlan p;
  p.need_w = sx * float(place.w) + 4.0f * float(pad);
  p.need_h = sy * float(place.h) + 4.0f * float(pad);
  p.cx = sx * (float(place.x) + float(place.w) / 2.0f);
  p.cy = sy * (float(place.y) + float(place.h) / 2.0f);
  const float aspect =
      std::max(p.need_w / std::max(p.need_h, 1.0f), p.need_h / std::max(p.need_w, 1.0f));
  // Small places and long, sparsely marked ones get a close crop. A diagonal wire needing 600 x
  // 200 at fill 0.2 has aspect 3 and takes 664 x 264 instead of a 960 x 960 square.
  const bool tight = (p.need_w <= 180.0f && p.need_h <= 180.0f) || (fill < 0.45f && aspect > 2.5f);
  auto side = [](float v) { return std::max(uint32_t(std::round(v)), 1u); };
  if (tight) {
    p.w = std::min(width, side(std::max(p.need_w + 64.0f, 112.0f)));
    p.h = std::min(height, side(std::max(p.need_h + 64.0f, 112.0f)));
  } else {
    // Other places get a square with surroundings for the model to continue: 1.6 times the longer
    // need, at least 512, so a need of 400 gives 640. A picture smaller than that cuts the square
    // to its own size.
    const uint32_t square = side(std::max(1.6f * std::max(p.need_w, p.need_h), 512.0f));
    p.w = std::min(width, square);
    p.h = std::min(height, square);
  }
  // The crop is centred on the place and then pushed back inside the picture. With width 1000, a
  // 512 crop centred at 950 would start at 694 and is moved to 488. Since p.w never exceeds width,
  // the unsigned subtraction can't wrap.
  p.x = uint32_t(std::clamp(std::round(p.cx - float(p.w) / 2.0f), 0.0f, float(width - p.w)));
  p.y = uint32_t(std::clamp(std::round(p.cy - float(p.h) / 2.0f), 0.0f, float(height - p.h)));
  return p;
}

namespace {

// The rectangles are half open, so a crop ending at x 100 and one starting at x 100 don't meet.
bool crops_meet(const InpaintPlan& a, const InpaintPlan& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

// Gives each plan the round after the latest earlier plan whose crop it meets. Crops within a
// round therefore share no pixel and can be written at the same time, while a plan that overlaps
// an earlier one reads its finished result. If crops 0 and 1 meet and 2 lies apart, the rounds are
// {0, 2} and {1}.
std::vector<std::vector<size_t>> plan_rounds(std::span<const InpaintPlan> plans) {
  std::vector<size_t> round(plans.size(), 0);
  std::vector<std::vector<size_t>> rounds;
  for (size_t k = 0; k < plans.size(); ++k) {
    for (size_t j = 0; j < k; ++j)
      if (crops_meet(plans[j], plans[k])) round[k] = std::max(round[k], round[j] + 1);
    if (rounds.size() <= round[k]) rounds.resize(round[k] + 1);
    rounds[round[k]].push_back(k);
  }
  return rounds;
}

}  // namespace inpaint

namespace {

constexpr const char* kNothingMarked = "Paint over what to erase first.";
constexpr const char* kTooMuch =
    "Too much is marked. Leave some of the photo around the part to erase.";

// Rows run at the same time and in no fixed order, so fn may write to nothing but its own row.
template <typename F>
void for_rows(uint32_t rows, F&& fn) {
  tbb::parallel_for(uint32_t(0), rows, [&](uint32_t y) { fn(y); });
}

// The display conversion of a working colour, without the 8-bit step.
void to_display(const float* linear, bool scene_referred, float* out) {
  const float* m = colour::kRec2020ToRec709;
  for (int c = 0; c < 3; ++c) {
    float v = m[c * 3] * linear[0] + m[c * 3 + 1] * linear[1] + m[c * 3 + 2] * linear[2];
    // Written as a negated test so that NaN becomes zero as well as negative values, which the
    // matrix can give for colours outside the smaller gamut.
    if (!(v > 0.0f)) v = 0.0f;
    if (scene_referred) v = colour::filmic(v);
    out[c] = std::clamp(colour::srgb_encode(v), 0.0f, 1.0f);
  }
}

// Two neighbouring mask samples and their weights, which add up to 1.
struct Axis {
  uint32_t i0, i1;
  float w0, w1;
};

// The taps of picture pixel `p` in the mask along one axis: bilinear when the
// mask is not finer than the picture.
std::vector<std::pair<uint32_t, float>> area_taps(uint32_t p, float scale, uint32_t n) {
  // The stretch of mask that the picture pixel covers. At scale 0.4, pixel 1 covers 2.5 to 5,
  // which gives samples 2, 3 and 4 the weights 0.2, 0.4 and 0.4.
  const double a = double(p) / scale, b = double(p + 1) / scale;
  std::vector<std::pair<uint32_t, float>> taps;
  double total = 0;
  for (double k = std::floor(a); k < b && k < double(n); k += 1.0) {
    const double overlap = std::min(b, k + 1.0) - std::max(a, k);
    if (overlap > 0) taps.push_back({uint32_t(k), float(overlap)}), total += overlap;
  }
  // Dividing by the length really covered keeps the sum at 1 where the mask's end cuts the stretch
  // short.
  for (auto& t : taps) t.second = float(t.second / std::max(total, 1e-12));
  return taps;
}

// Lines up pixel centres: at scale 2, pixel 3 falls at 1.25, so samples 1 and 2 weigh 0.75 and
// 0.25. Positions beyond the outer centres are clamped to the edge sample, and i1 stays inside the
// mask.
Axis bilinear_tap(uint32_t p, float scale, uint32_t n) {
  const float x = std::clamp((float(p) + 0.5f) / scale - 0.5f, 0.0f, float(n - 1));
  const uint32_t i0 = uint32_t(std::floor(x));
  const float f = x - float(i0);
  return {i0, std::min(i0 + 1, n - 1), 1.0f - f, f};
}

// Resamples the mask to picture resolution over the crop, as values from 0 to 1. It indexes
// mask.data unchecked and relies on the size test in ai_inpaint.
std::vector<float> crop_mask(const GrayMap& mask, const inpaint::InpaintPlan& p, float sx,
                             float sy) {
  std::vector<float> out(size_t(p.w) * p.h);
  const uint32_t mw = mask.width, mh = mask.height;
  auto at = [&](uint32_t x, uint32_t y) { return float(mask.data[size_t(y) * mw + x]) / 255.0f; };
  // One axis with a finer mask is enough to average over areas on both. Bilinear taps would skip
  // samples there and could miss a thin stroke.
  if (std::min(sx, sy) < 1.0f) {
    std::vector<std::vector<std::pair<uint32_t, float>>> tx(p.w), ty(p.h);
    for (uint32_t i = 0; i < p.w; ++i) tx[i] = area_taps(p.x + i, sx, mw);
    for (uint32_t j = 0; j < p.h; ++j) ty[j] = area_taps(p.y + j, sy, mh);
    for_rows(p.h, [&](uint32_t j) {
      for (uint32_t i = 0; i < p.w; ++i) {
        float v = 0;
        for (const auto& [yy, wy] : ty[j])
          for (const auto& [xx, wx] : tx[i]) v += wy * wx * at(xx, yy);
        out[size_t(j) * p.w + i] = v;
      }
    });
  } else {
    std::vector<Axis> tx(p.w);
    for (uint32_t i = 0; i < p.w; ++i) tx[i] = bilinear_tap(p.x + i, sx, mw);
    for_rows(p.h, [&](uint32_t j) {
      const Axis ty = bilinear_tap(p.y + j, sy, mh);
      for (uint32_t i = 0; i < p.w; ++i) {
        const Axis& a = tx[i];
        out[size_t(j) * p.w + i] = ty.w0 * (a.w0 * at(a.i0, ty.i0) + a.w1 * at(a.i1, ty.i0)) +
                                   ty.w1 * (a.w0 * at(a.i0, ty.i1) + a.w1 * at(a.i1, ty.i1));
      }
    });
  }
  return out;
}

// What the plans of one ai_inpaint call share. It holds references, so the picture, patch and
// mutex must outlive it.
struct Call {
  const LinearImage& picture;
  ErasePatch& patch;
  uint32_t pad;
  int32_t narrow, wide;
  float feather;
  std::mutex& model;  // one plan at a time runs the model
};

// The fill of one plan's hole and its grain, or none when the crop holds
// no hole.
struct PlanFill {
  // Display RGB for the whole crop, three floats per pixel.
  std::vector<float> colours;
  // Set for thin fills, and for model fills that got no texture; it can still be empty when no
  // usable sample exists.
  std::optional<inpaint_fill::Grain> grain;
};

AiResult<std::optional<PlanFill>> fill_plan(const Call& call, inpaint::ModelHolder& holder,
                                            const inpaint::InpaintPlan& p,
                                            std::span<const float> display,
                                            std::span<const float> hole, uint32_t seed) {
  size_t holes = 0;
  for (float v : hole) holes += v > 0.5f;
  if (holes == 0) return std::optional<PlanFill>();
  const float share = float(holes) / std::max(p.need_w * p.need_h, 1.0f);
  const float aspect =
      std::max(p.need_w / std::max(p.need_h, 1.0f), p.need_h / std::max(p.need_w, 1.0f));
  const bool small = p.need_w <= 180.0f && p.need_h <= 180.0f;
  // The limit is how deep a hole may be and still be filled from its borders. Small or long sparse
  // holes get the generous one: with a longer side of 4000 the limits are 89 and 36.
  const int32_t limit = small || (aspect > 2.5f && share < 0.45f) ? call.wide : call.narrow;
  PlanFill out;
  // This branch never takes the lock, so thin holes of one round are filled side by side.
  if (inpaint_fill::is_thin_hole(hole, p.w, p.h, limit)) {
    out.colours = inpaint_fill::fill_thin_local(display, hole, p.w, p.h, limit);
    out.grain = inpaint_fill::Grain::make(display, hole, p.w, p.h, seed, 1.0f);
    return std::optional<PlanFill>(std::move(out));
  }
  AiResult<inpaint::ModelFill> model = [&] {
    // The lock also guards the holder, whose session and counters change inside model_fill.
    std::lock_guard lock(call.model);
    // Isolated, so that while it waits for its own rows this thread takes
    // no other plan that would wait for the lock it holds.
    return tbb::this_task_arena::isolate(
        [&] { return inpaint::model_fill(holder, display, hole, p.w, p.h, p); });
  }();
  if (!model) return err(std::move(model.error()));
  // How coarse the model's detail is in picture pixels. The colour blur, the texture strength and
  // the grain all follow it.
  const float s = model->scale;
  out.colours = std::move(model->colours);
  inpaint_fill::calm_colour(out.colours, hole, p.w, p.h, std::max(3.0f * s, 2.0f));
  const float strength = s > 1.15f ? std::max(s, 1.2f) : 0.9f;
  auto texture = inpaint_texture::add_texture(display, out.colours, hole, p.w, p.h, strength, seed);
  // A fill enlarged this much lacks fine detail, so the textured version replaces it. Otherwise
  // the texture is mixed in at 15 percent.
  if (texture && s > 1.15f) {
    out.colours = std::move(*texture);
  } else if (texture) {
    for (size_t i = 0; i < out.colours.size(); ++i)
      out.colours[i] = 0.85f * out.colours[i] + 0.15f * (*texture)[i];
  } else {
    out.grain = inpaint_fill::Grain::make(display, hole, p.w, p.h, seed, s);
  }
  return std::optional<PlanFill>(std::move(out));
}

// Reads and writes the patch inside its own crop alone, which is what lets a round run in
// parallel. The result is false when the crop holds no hole, and the patch is then left as it was.
AiResult<bool> erase_plan(const Call& call, inpaint::ModelHolder& holder, const GrayMap& mask,
                          const inpaint::InpaintPlan& p, float sx, float sy) {
  const LinearImage& pic = call.picture;
  ErasePatch& patch = call.patch;
  // Taken from the crop's position, so the result doesn't depend on which thread runs first.
  const uint32_t seed = p.x + 7u * p.y;
  // Takes picture coordinates. They must lie inside the patch, or the unsigned differences wrap.
  auto patch_at = [&](uint32_t X, uint32_t Y) {
    return &patch.values[(size_t(Y - patch.y) * patch.width + (X - patch.x)) * 4];
  };
  std::vector<float> display(size_t(p.w) * p.h * 3);
  for_rows(p.h, [&](uint32_t j) {
    for (uint32_t i = 0; i < p.w; ++i) {
      const float* o = &pic.pixels[(size_t(p.y + j) * pic.width + p.x + i) * 4];
      const float* q = patch_at(p.x + i, p.y + j);
      // The picture as erased so far: the patch colour weighted by its alpha. A plan overlapping
      // an earlier one thus continues the filled area and not the object that was there.
      const float now[3] = {o[0] + (q[0] - o[0]) * q[3], o[1] + (q[1] - o[1]) * q[3],
                            o[2] + (q[2] - o[2]) * q[3]};
      to_display(now, pic.scene_referred, &display[(size_t(j) * p.w + i) * 3]);
    }
  });
  const std::vector<float> marked = crop_mask(mask, p, sx, sy);
  const std::vector<float> blurred = refine::blur(marked, p.w, p.h, 1, float(call.pad));
  std::vector<float> hole(marked.size());
  // Widens the hole past the mark through the blurred mask, so faintly marked pixels and a rim
  // around the stroke are filled as well.
  for (size_t i = 0; i < hole.size(); ++i)
    hole[i] = marked[i] > 0.1f || blurred[i] > 0.06f ? 1.0f : 0.0f;

  auto filled = fill_plan(call, holder, p, display, hole, seed);
  if (!filled) return err(std::move(filled.error()));
  if (!*filled) return false;
  const PlanFill& fill = **filled;
  const std::vector<float> soft = refine::blur(hole, p.w, p.h, 1, call.feather);
  for_rows(p.h, [&](uint32_t j) {
    for (uint32_t i = 0; i < p.w; ++i) {
      const size_t c = size_t(j) * p.w + i;
      if (!(hole[c] > 0.5f)) continue;
      // The blurred hole is near 0.5 at a straight edge and rises inwards. The range 0.5 to 0.95
      // becomes a smooth ramp: 0.725 gives t 0.5 and weight 0.5.
      const float t = std::clamp((soft[c] - 0.5f) / 0.45f, 0.0f, 1.0f);
      // The mark sets a lower bound, so a fully marked pixel is replaced in full even close to the
      // edge, and the feather falls on the added rim.
      const float wt = std::max(marked[c], t * t * (3.0f - 2.0f * t));
      if (!(wt > 0.0f)) continue;
      const uint32_t X = p.x + i, Y = p.y + j;
      float rgb[3] = {fill.colours[c * 3], fill.colours[c * 3 + 1], fill.colours[c * 3 + 2]};
      if (fill.grain) {
        // Uses picture coordinates, so the grain cells stay on the picture's grid wherever the
        // crop lies.
        const auto g = fill.grain->at(X, Y);
        for (int k = 0; k < 3; ++k) rgb[k] += g[k];
      }
      for (float& v : rgb) v = std::clamp(v, 0.0f, 1.0f);
      const auto fresh = patch::display_to_working(pic.scene_referred, rgb[0], rgb[1], rgb[2]);
      const float* o = &pic.pixels[(size_t(Y) * pic.width + X) * 4];
      float* q = patch_at(X, Y);
      // Alphas combine as stacked layers: 0.5 already there and a weight of 0.5 give 0.75.
      const float a = q[3], a2 = 1.0f - (1.0f - a) * (1.0f - wt);
      if (!(a2 > 0.0f)) continue;
      for (int k = 0; k < 3; ++k) {
        const float current = o[k] + (q[k] - o[k]) * a;
        const float target = current + (fresh[k] - current) * wt;
        // Solves for the patch colour that, laid over the picture with the new alpha, gives the
        // target. With picture 0.2, old alpha 0, fresh 0.6 and weight 0.5, the target is 0.4 and
        // the stored colour 0.6.
        q[k] = std::max((target - o[k] * (1.0f - a2)) / a2, 0.0f);
      }
      q[3] = a2;
    }
  });
  return true;
}

}  // namespace

// Leaves the picture untouched and returns a patch over the box around all crops. Any failure
// returns an error and no patch.
AiResult<ErasePatch> AiRuntime::ai_inpaint(const LinearImage& picture, const GrayMap& mask) const {
  if (auto refused = refuse_empty(picture)) return err(std::move(*refused));
  const uint32_t W = picture.width, H = picture.height;
  const uint32_t mw = mask.width, mh = mask.height;
  if (mw == 0 || mh == 0 || mask.data.size() < size_t(mw) * mh)
    return err(AiError::message(kNothingMarked));
  // In mask pixels, and half of it becomes the grid cell in places: a mask 1400 long gives 10.
  const uint32_t r = std::clamp(uint32_t(std::round(double(std::max(mw, mh)) / 140.0)), 4u, 14u);
  const std::vector<inpaint_fill::Place> places = inpaint_fill::places(mask, r);
  if (places.empty()) return err(AiError::message(kNothingMarked));
  // Compares the place's box, not the marks inside it, and applies when there is a single place.
  if (places.size() == 1 && double(places[0].w) * places[0].h > 0.97 * double(mw) * double(mh))
    return err(AiError::message(kTooMuch));

  const double longer = std::max(W, H);
  const uint32_t pad = std::max(uint32_t(std::round(longer / 900.0)), 3u);
  const float sx = float(W) / float(mw), sy = float(H) / float(mh);
  std::vector<inpaint::InpaintPlan> plans;
  for (const inpaint_fill::Place& place : places) {
    size_t count = 0;
    for (uint32_t y = place.y; y < place.y + place.h; ++y)
      for (uint32_t x = place.x; x < place.x + place.w; ++x)
        count += mask.data[size_t(y) * mw + x] > 12;
    const float fill = float(count) / float(std::max<uint64_t>(uint64_t(place.w) * place.h, 1));
    plans.push_back(inpaint::plan(place, pad, W, H, sx, sy, fill));
  }

  ErasePatch patch;
  patch.frame_width = W;
  patch.frame_height = H;
  uint32_t x0 = W, y0 = H, x1 = 0, y1 = 0;
  for (const inpaint::InpaintPlan& p : plans) {
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x + p.w), y1 = std::max(y1, p.y + p.h);
  }
  patch.x = x0, patch.y = y0, patch.width = x1 - x0, patch.height = y1 - y0;
  patch.values = big_zeroed(size_t(patch.width) * patch.height * 4);
  // Alpha 0 means the picture shows through unchanged. The colours start as the picture's, so
  // pixels no plan touches don't hold black.
  for_rows(patch.height, [&](uint32_t j) {
    const float* o = &picture.pixels[(size_t(y0 + j) * W + x0) * 4];
    float* q = &patch.values[size_t(j) * patch.width * 4];
    for (uint32_t i = 0; i < patch.width; ++i) {
      q[i * 4] = o[i * 4], q[i * 4 + 1] = o[i * 4 + 1], q[i * 4 + 2] = o[i * 4 + 2];
      q[i * 4 + 3] = 0.0f;
    }
  });

  std::mutex model;
  const Call call{picture,
                  patch,
                  pad,
                  std::max(int32_t(std::round(longer / 110.0)), 14),
                  std::max(int32_t(std::round(longer / 45.0)), 48),
                  std::max(float(pad) / 2.5f, 0.8f),
                  model};
  // One holder serves all rounds, so a session opened for one plan is reused by the next.
  inpaint::ModelHolder holder = inpaint::ModelHolder::of(*this);
  for (const std::vector<size_t>& round : inpaint::plan_rounds(plans)) {
    // One slot per plan, so failures are recorded without a lock. The other plans of the round
    // still finish, but no later round starts.
    std::vector<std::optional<AiError>> failed(round.size());
    tbb::parallel_for(size_t(0), round.size(), [&](size_t i) {
      auto done = erase_plan(call, holder, mask, plans[round[i]], sx, sy);
      if (!done) failed[i] = std::move(done.error());
    });
    // The first plan's failure, as erasing them in order would give it.
    for (std::optional<AiError>& f : failed)
      if (f) return err(std::move(*f));
  }
  return patch;
}

}  // namespace quenlory::ai
