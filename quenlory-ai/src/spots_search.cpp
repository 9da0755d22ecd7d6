// The spot search: the working picture, the sky map from the scene model,
// thin dark lines inside the sky, then dust with the line pixels left out.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cmath>

#include "ai/display_bytes.h"
#include "ai/refine.h"
#include "ai/scene.h"
#include "ai/spots.h"
#include "codecs/big_buffer.h"
#include "codecs/linear_image.h"
#include "components.h"

namespace quenlory::ai {

namespace spots {

WirePrep prepare_wires(std::span<const float> luma, uint32_t width, uint32_t height) {
  const uint32_t W = width, H = height;
  const size_t n = size_t(W) * H;
  WirePrep prep{std::vector<uint8_t>(n, 0), W, H};
  if (n == 0) return prep;
  const float longer = float(std::max(W, H));
  const std::vector<float> Bl = refine::blur(luma, W, H, 1, std::max(longer / 1500.0f, 1.0f));
  std::vector<float> ridge(n, 0.0f);
  if (W >= 3 && H >= 3)
    tbb::parallel_for(size_t(1), size_t(H - 1), [&](size_t y) {
      for (size_t x = 1; x + 1 < W; ++x) {
        const size_t i = y * W + x;
        const float dxx = Bl[i - 1] + Bl[i + 1] - 2 * Bl[i];
        const float dyy = Bl[i - W] + Bl[i + W] - 2 * Bl[i];
        const float dxy = (Bl[i - W + 1] + Bl[i + W - 1] - Bl[i - W - 1] - Bl[i + W + 1]) * 0.25f;
        const float m = (dxx + dyy) / 2.0f, c = std::hypot((dxx - dyy) / 2.0f, dxy);
        if (m + c > 0.0f && std::fabs(m - c) < 0.35f * (m + c)) ridge[i] = m + c;
      }
    });
  const float thr = std::max(0.35f * quantile(ridge, 0.995f), 0.0025f);
  tbb::parallel_for(size_t(0), size_t(H), [&](size_t y) {
    for (size_t i = y * W; i < (y + 1) * W; ++i) prep.ridges[i] = ridge[i] > thr;
  });
  return prep;
}

std::pair<GrayMap, uint32_t> find_wires(const WirePrep& prep, const std::vector<float>& sky) {
  const uint32_t W = prep.width, H = prep.height;
  const size_t n = size_t(W) * H;
  GrayMap out{std::vector<uint8_t>(n, 0), W, H};
  if (n == 0) return {std::move(out), 0};
  const float longer = float(std::max(W, H));
  const std::vector<float> Sb = refine::blur(sky, W, H, 1, 3.0f);
  std::vector<uint8_t> cand(n);
  tbb::parallel_for(size_t(0), size_t(H), [&](size_t y) {
    for (size_t i = y * W; i < (y + 1) * W; ++i) cand[i] = prep.ridges[i] && Sb[i] > 0.5f;
  });
  uint32_t count = 0;
  components(cand, W, H, [&](const std::vector<size_t>& group) {
    size_t c0 = W, c1 = 0, r0 = H, r1 = 0;
    for (size_t p : group) {
      c0 = std::min(c0, p % W), c1 = std::max(c1, p % W);
      r0 = std::min(r0, p / W), r1 = std::max(r1, p / W);
    }
    const float diag = std::hypot(float(c1 - c0 + 1), float(r1 - r0 + 1));
    if (diag > 0.08f * longer && float(group.size()) / diag < std::max(longer / 300.0f, 4.0f)) {
      for (size_t p : group) out.data[p] = 255;
      ++count;
    }
    return true;
  });
  const float r = std::floor(longer / 600.0f + 0.5f);
  grow(out.data, W, H, std::max(r > 0 ? uint32_t(r) : 0u, 2u));
  return {std::move(out), count};
}

std::pair<GrayMap, uint32_t> find_wires(const WorkImage& pic, const std::vector<float>& sky) {
  return find_wires(prepare_wires(luma_of(pic.rgb, pic.width, pic.height), pic.width, pic.height),
                    sky);
}

Spots spots_of(const WorkImage& picture, const WirePrep& wires, const DustPrep& dust,
               const std::vector<float>* sky) {
  Spots result;
  if (!sky) {
    result.wires = {std::vector<uint8_t>(size_t(picture.width) * picture.height, 0), picture.width,
                    picture.height};
    std::tie(result.dust, result.dust_count) = find_dust(picture, dust, sky, result.wires.data);
    return result;
  }
  // The line search runs beside the dust search until the dust search's
  // first judgement of a spot, which reads the line map.
  tbb::task_group lines;
  lines.run([&] { std::tie(result.wires, result.wire_count) = find_wires(wires, *sky); });
  bool waited = false;
  std::tie(result.dust, result.dust_count) =
      find_dust(picture, dust, sky, [&]() -> std::span<const uint8_t> {
        lines.wait();
        waited = true;
        return result.wires.data;
      });
  if (!waited) lines.wait();
  return result;
}

Spots spots_of(const WorkImage& picture, const std::vector<float>* sky) {
  std::vector<float> luma = luma_of(picture.rgb, picture.width, picture.height);
  const WirePrep wires = sky ? prepare_wires(luma, picture.width, picture.height) : WirePrep{};
  return spots_of(picture, wires, prepare_dust(std::move(luma), picture.width, picture.height),
                  sky);
}

}  // namespace spots

AiResult<spots::Spots> AiRuntime::find_spots(const LinearImage& picture) const {
  LinearImage working;
  if (!refuse_empty(picture)) working = picture.resize_max_edge(2000);
  const uint32_t W = working.width, H = working.height;
  // One display copy serves the scene model's guide and both searches.
  Guide guide{display::unit_rgb(working), W, H};

  // The sky map and the searches' work that does not need it run side by
  // side: the scene model leaves most cores free.
  std::optional<std::vector<float>> sky;
  spots::WirePrep wires;
  spots::DustPrep dust;
  tbb::parallel_invoke(
      [&] {
        if (guide.rgb.empty()) return;
        constexpr Aux kSky[] = {Aux::Sky};
        auto maps = scene::maps_of(*this, working, guide, kSky);
        if (!maps) return;
        auto it = maps->find(Aux::Sky);
        if (it == maps->end() || it->second.data.empty()) return;
        const GrayMap& m = it->second;
        std::vector<float> unit(m.data.size());
        tbb::parallel_for(tbb::blocked_range<size_t>(0, unit.size(), 16384), [&](const auto& r) {
          for (size_t i = r.begin(); i < r.end(); ++i) unit[i] = float(m.data[i]) / 255.0f;
        });
        sky = m.width == W && m.height == H ? std::move(unit)
                                            : refine::resize(unit, m.width, m.height, 1, W, H);
      },
      [&] {
        // The searches leave the scene model's own threads their cores, and
        // the steps after the model, which everything waits for, go first.
        tbb::task_arena beside(
            std::max(1, tbb::this_task_arena::max_concurrency() - scene::kSceneThreads), 1,
            tbb::task_arena::priority::low);
        beside.execute([&] {
          std::vector<float> luma = spots::luma_of(guide.rgb, W, H);
          tbb::parallel_invoke([&] { wires = spots::prepare_wires(luma, W, H); },
                               [&] { dust = spots::prepare_dust(luma, W, H); });
        });
      });
  spots::WorkImage image{std::move(guide.rgb), W, H};
  spots::Spots found = spots::spots_of(image, wires, dust, sky ? &*sky : nullptr);
  // The working picture's and the display copy's storage serve the next
  // search's large buffers.
  give_back_big(std::move(working.pixels));
  give_back_big(std::move(image.rgb));
  return found;
}

}  // namespace quenlory::ai
