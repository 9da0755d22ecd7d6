// AiRuntime::run_result_at: one AI result edit, from the decoded picture to
// its gain or patch file.
#include "ai/result_run.h"

#include <algorithm>
#include <cmath>

#include "ai/enhance.h"
#include "ai/erase.h"
#include "ai/restore.h"
#include "codecs/gain.h"
#include "codecs/patch.h"
#include "contract/recipe_json.h"

namespace quenlory::ai {

namespace result_run {

namespace {

// Carries out one result edit and writes its outcome to a single file. Denoise, sharpen and
// restore each build a "before" and an "after" picture in linear light and hand both to write_gain
// with a range, while erase writes an inpainted patch instead. run_result_at picks the path by
// tool name. Writing is the last step of each path, so a refused or failed model run returns its
// error before the output is written.
AiResult<void> write_gain(const std::filesystem::path& out, const LinearImage& before,
                          const LinearImage& after, float range) {
  auto written = gain::write_gain_png(out.string(), before, after, range);
  if (!written) return err(AiError::onnx(written.error().text()));
  return {};
}

// An absent key and a value that is not a number both give the fallback, so such a parameter never
// stops the edit.
float number_or(const JsonObject& params, std::string_view key, float fallback) {
  const JsonValue* v = params.find(key);
  if (!v || !v->is_number()) return fallback;
  return float(v->as_f64().value_or(fallback));
}

// An absent key or a value of another type gives false whichever value is asked for, so asking for
// false is not the opposite of asking for true. restore_chain relies on this for its defaults.
bool is_bool(const JsonObject& params, std::string_view key, bool value) {
  const JsonValue* v = params.find(key);
  return v && v->is_bool() && v->as_bool() == value;
}

AiResult<void> denoise(const AiRuntime& ai, const LinearImage& picture,
                       const std::filesystem::path& out, bool best) {
  auto after = ai.ai_denoise(picture, best);
  if (!after) return err(std::move(after.error()));
  return write_gain(out, reencode(matched(picture, *after)), *after, 4.0f);
}

// The strokes of "strokes"; none when the value does not read as a list of
// strokes.
std::vector<Stroke> strokes_of(const JsonObject& params) {
  std::vector<Stroke> out;
  const JsonValue* v = params.find("strokes");
  if (!v || !v->as_array()) return out;
  for (const JsonValue& item : *v->as_array()) {
    auto stroke = recipe_json::read_stroke(item);
    // One unreadable stroke also drops those read before it, so an erase never runs with only part
    // of the painted area.
    if (!stroke) return {};
    out.push_back(std::move(stroke.value()));
  }
  return out;
}

AiResult<void> erase_strokes(const AiRuntime& ai, const JsonObject& params,
                             const LinearImage& picture, const std::filesystem::path& out) {
  const std::vector<Stroke> strokes = strokes_of(params);
  const auto [w, h] = erase_mask_size(picture.width, picture.height);
  const GrayMap mask = erase::stroke_mask(strokes, w, h);
  // At least one mask value must reach 128, otherwise the user is told to paint first and the
  // model is not run.
  if (std::none_of(mask.data.begin(), mask.data.end(), [](uint8_t v) { return v >= 128; }))
    return err(AiError::message(kPaintFirst));
  auto patch = ai.ai_inpaint(picture, mask);
  if (!patch) return err(std::move(patch.error()));
  auto written = patch::write_patch_png(out.string(), patch.value());
  if (!written) return err(AiError::onnx(written.error().text()));
  return {};
}

AiResult<void> restore_chain(const AiRuntime& ai, const JsonObject& params,
                             const LinearImage& picture, const std::filesystem::path& out) {
  const LinearImage work = picture.resize_max_edge(2048);
  std::vector<float> rgb = enhance::to_display_rgb(work);
  // Taken from the same display values the repairs start from, and before they change rgb in
  // place. The gain then holds the restoration alone, not the loss from resizing or from the
  // display conversion.
  const LinearImage before = enhance::srgb_to_linear(rgb, 3, work, false);
  // The parameter is a percentage: the default 60 becomes a strength of 0.6.
  restore::remove_damage(rgb, work.width, work.height, number_or(params, "scratches", 60) / 100);
  // Fading repair is on unless "fade" is explicitly false, while colouring below is off unless
  // "colorize" is explicitly true.
  if (!is_bool(params, "fade", false)) restore::repair_fading(rgb);
  if (is_bool(params, "colorize", true)) {
    auto coloured = ai.colorize(rgb, work.width, work.height);
    if (!coloured) return err(std::move(coloured).error());
  }
  return write_gain(out, before, enhance::srgb_to_linear(rgb, 3, work, false), 4.0f);
}

}  // namespace

// Rounds the picture through 8-bit sRGB and back to linear, four channels per pixel. A channel
// stored as byte 128 comes back from 128 / 255, about 0.502 in sRGB.
LinearImage reencode(const LinearImage& picture) {
  const std::vector<uint8_t> bytes = picture.to_srgb_u8();
  std::vector<float> values(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) values[i] = float(bytes[i]) / 255.0f;
  return enhance::srgb_to_linear(values, 4, picture, false);
}

// Only the longer edge of the target is passed on, so the shorter one follows the picture's own
// proportions. Callers that index both pictures should not assume equal pixel counts.
LinearImage matched(const LinearImage& picture, const LinearImage& target) {
  if (picture.width == target.width && picture.height == target.height) return picture;
  return picture.resize_max_edge(std::max(target.width, target.height));
}

std::pair<uint32_t, uint32_t> erase_mask_size(uint32_t width, uint32_t height) {
  // Shrinks to a longer edge of 4096 and never enlarges: 8000 by 6000 gives a scale of 0.512 and a
  // mask of 4096 by 3072. The 1u avoids dividing by zero, and each side stays at least 1.
  const double scale = std::min(4096.0 / double(std::max({width, height, 1u})), 1.0);
  return {std::max(uint32_t(std::round(scale * width)), 1u),
          std::max(uint32_t(std::round(scale * height)), 1u)};
}

bool classic_shake(const deblur::Shake& shake) {
  return shake.length >= 2.0f && shake.confidence >= 0.18f;
}

AiResult<void> sharpen_with(const AiRuntime& ai, const JsonObject& params,
                            const LinearImage& capped, const deblur::Shake& shake,
                            const std::filesystem::path& out) {
  // A clear enough shake is sharpened without any model. Otherwise the model runs only when "blur"
  // is "focus", and anything else ends with kNoShake.
  if (classic_shake(shake))
    return write_gain(out, capped, deblur::classic_sharpen(capped, shake), 1.5f);
  const JsonValue* blur = params.find("blur");
  if (!blur || !blur->as_string() || *blur->as_string() != "focus")
    return err(AiError::message(kNoShake));
  auto model = ai.ai_sharpen(capped);
  if (!model) return err(std::move(model.error()));
  const LinearImage before = reencode(matched(capped, *model));
  LinearImage after = before;
  const size_t n = std::min(before.pixels.size(), model->pixels.size());
  // Keeps half of the model's change: 0.2 before and 0.4 from the model give 0.3. Values past the
  // shorter buffer stay as copied from before, so they show no change.
  for (size_t i = 0; i < n; ++i) after.pixels[i] = (before.pixels[i] + model->pixels[i]) / 2.0f;
  return write_gain(out, before, after, 1.5f);
}

}  // namespace result_run

AiResult<void> AiRuntime::run_result_at(std::string_view tool, const JsonObject& params,
                                        const LinearImage& picture,
                                        const std::filesystem::path& out, bool best) const {
  if (tool == "aidenoise") return result_run::denoise(*this, picture, out, best);
  if (tool == "aisharpen") {
    const LinearImage capped = enhance::cap_pixels(picture);
    // The shake is measured on the same capped picture that is sharpened, so both work at one
    // scale.
    return result_run::sharpen_with(*this, params, capped, deblur::measure(capped), out);
  }
  if (tool == "erase") return result_run::erase_strokes(*this, params, picture, out);
  // Every other tool name ends up here, so a new tool needs its own branch above.
  return result_run::restore_chain(*this, params, picture, out);
}

}  // namespace quenlory::ai
