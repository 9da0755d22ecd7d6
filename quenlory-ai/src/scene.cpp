// Scene maps from one run of the scene segmenter, with terrain separation,
// optional depth gating and refinement of every map.
#include "ai/scene.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>

#include "ai/sessions.h"
#include "big_allocator.h"
#include "codecs/linear_image.h"
#include "exp_floats.h"

namespace quenlory::ai {

namespace scene {

using refine::smoothstep;

// Produces one soft map per scene group, such as sky or ground, from a single segmenter run.
// maps_of leads the work: group_maps turns the class scores into group probabilities,
// separate_terrain shifts some mountain and ground towards plants and ground, and finish_map
// refines each wanted map to the guide's size. Depth is optional, and the steps that use it are
// skipped without it. Grouping and the shared refinement work run beside or right after the model,
// so their results may be read only once both parallel tasks have ended.
const std::array<SceneGroup, 8> SCENE_CLASSES = {{
    {Aux::Sky, {2}},
    {Aux::Building, {0, 1, 8, 14, 25, 48, 53, 61, 79, 84}},
    {Aux::Plants, {4, 9, 17, 66, 72}},
    {Aux::Water, {21, 26, 60, 104, 109, 113, 128}},
    {Aux::Mountain, {16, 34, 68}},
    {Aux::Ground, {3, 6, 11, 13, 29, 46, 52, 54, 91}},
    {Aux::Vehicle, {20, 76, 80, 83, 90, 102, 103, 116, 127}},
    {Aux::Person, {12}},
}};

// Applies a softmax over all classes at each pixel and adds up the shares of each group. Empty
// kinds means every group. scores must hold kClasses planes of n values, one plane after another.
GroupMaps group_maps(std::span<const float> scores, size_t n, std::span<const Aux> kinds) {
  auto wanted = [&](Aux k) {
    return kinds.empty() || std::find(kinds.begin(), kinds.end(), k) != kinds.end();
  };
  std::array<int, kClasses> group;
  group.fill(-1);
  std::vector<std::vector<float>> maps(SCENE_CLASSES.size());
  for (size_t g = 0; g < SCENE_CLASSES.size(); ++g) {
    if (!wanted(SCENE_CLASSES[g].kind)) continue;
    // Each class can feed one group only; listed twice, it would count for the later one. Classes
    // left at -1 still enter the total, so the shares stay relative to all classes.
    for (int c : SCENE_CLASSES[g].classes) group[size_t(c)] = int(g);
    maps[g].resize(n);
  }
  // Blocks of pixels walk the class planes in order, each plane read along
  // its row; every pixel's sums run over the classes in order.
  constexpr size_t kBlock = 256;
  tbb::parallel_for(size_t(0), (n + kBlock - 1) / kBlock, [&](size_t b) {
    // The last block may be short: 1000 pixels make four blocks, the last with 232.
    const size_t i0 = b * kBlock, count = std::min(kBlock, n - i0);
    float m[kBlock], total[kBlock] = {}, sums[8][kBlock] = {};
    std::fill(m, m + count, -INFINITY);
    for (size_t c = 0; c < kClasses; ++c) {
      const float* s = &scores[c * n + i0];
      for (size_t k = 0; k < count; ++k) m[k] = std::max(m[k], s[k]);
    }
    float d[kBlock], e[kBlock];
    for (size_t c = 0; c < kClasses; ++c) {
      const float* s = &scores[c * n + i0];
      // Subtracting the pixel's highest score keeps every exponent at or below 0, so exp cannot
      // overflow, and the shares do not change. Scores 100 and 98 become 1 and 0.135, which are
      // shares of 0.88 and 0.12.
      for (size_t k = 0; k < count; ++k) d[k] = s[k] - m[k];
      exp_floats({d, count}, e);
      for (size_t k = 0; k < count; ++k) total[k] += e[k];
      if (group[c] >= 0)
        for (size_t k = 0; k < count; ++k) sums[group[c]][k] += e[k];
    }
    for (size_t g = 0; g < 8; ++g)
      if (!maps[g].empty())
        for (size_t k = 0; k < count; ++k)
          maps[g][i0 + k] = std::clamp(sums[g][k] / std::max(total[k], 0.000001f), 0.0f, 1.0f);
  });
  GroupMaps out;
  for (size_t g = 0; g < SCENE_CLASSES.size(); ++g)
    if (wanted(SCENE_CLASSES[g].kind)) out[SCENE_CLASSES[g].kind] = std::move(maps[g]);
  return out;
}

// Raises plants where terrain looks green and, given depth, ground where a mountain is near; it
// never lowers either and leaves mountain alone. rgb and depth must match the maps pixel for
// pixel.
void separate_terrain(GroupMaps& maps, std::span<const float> rgb,
                      const std::vector<float>* depth) {
  // Both maps are moved out to be changed while the others are read, and put back at the end.
  // Until then their entries in maps must not be relied on.
  std::vector<float> plants = std::move(maps[Aux::Plants]);
  std::vector<float> ground = std::move(maps[Aux::Ground]);
  const std::vector<float>& mountain = maps[Aux::Mountain];
  // Uses find so that looking up a group that was not summed adds no entry; a missing map then
  // simply blocks nothing.
  auto read = [&](Aux k) -> const std::vector<float>* {
    auto it = maps.find(k);
    return it == maps.end() ? nullptr : &it->second;
  };
  const auto *sky = read(Aux::Sky), *water = read(Aux::Water), *person = read(Aux::Person),
             *building = read(Aux::Building), *vehicle = read(Aux::Vehicle);
  auto above = [](const std::vector<float>* m, size_t i, float limit) {
    return m && i < m->size() && (*m)[i] > limit;
  };
  const size_t n = std::min({plants.size(), mountain.size(), ground.size()});
  for (size_t i = 0; i < n; ++i) {
    // Pixels with weak terrain, or clearly claimed by another group, stay as they are.
    float t = std::max(ground[i], mountain[i]);
    if (t < 0.25f || above(sky, i, 0.4f) || above(water, i, 0.4f) || above(person, i, 0.3f) ||
        above(building, i, 0.4f) || above(vehicle, i, 0.4f))
      continue;
    float r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
    // Needs green above red, green above blue and a pixel that is not bright. Red 0.20, green 0.30
    // and blue 0.15 pass all three fully, so a terrain value of 0.6 lifts plants to at least 0.6.
    float green = smoothstep(-0.025f, 0.008f, g - r) * smoothstep(0.004f, 0.032f, g - b) *
                  (1.0f - smoothstep(0.55f, 0.78f, 0.3f * r + 0.59f * g + 0.11f * b));
    plants[i] = std::max(plants[i], t * green);
    // Low depth values count as near. A mountain value of 0.8 at depth 0.47 offers 0.4 to ground,
    // and only 0.14 if the pixel is fully green.
    if (depth && mountain[i] > 0.25f)
      ground[i] = std::max(ground[i], mountain[i] * (1.0f - smoothstep(0.36f, 0.58f, (*depth)[i])) *
                                          (1.0f - 0.65f * green));
  }
  maps[Aux::Plants] = std::move(plants);
  maps[Aux::Ground] = std::move(ground);
}

// Takes a kSide square map and returns it at the guide's size; depth must already have that size.
// ready only saves repeating work that is the same for every map.
GrayMap finish_map(Aux kind, std::span<const float> map, const Guide& guide,
                   const std::vector<float>* depth, const refine::GuideWork* ready) {
  std::vector<float> m = ready ? refine::refine(guide, *ready, map, kSide, kSide)
                               : refine::refine(guide, map, kSide, kSide);
  // Removes near parts from mountain: nothing is left up to depth 0.4, half at 0.51, everything
  // from 0.62.
  if (kind == Aux::Mountain && depth)
    for (size_t i = 0; i < m.size(); ++i) m[i] *= smoothstep(0.4f, 0.62f, (*depth)[i]);
  if (kind == Aux::Sky) {
    // Runs before the depth factor, so whatever it adds to the sky is held back in near areas as
    // well.
    refine::through_branches(guide, m, depth, ready);
    if (depth)
      for (size_t i = 0; i < m.size(); ++i) m[i] *= smoothstep(0.45f, 0.8f, (*depth)[i]);
  }
  return refine::to_gray(m, uint32_t(guide.width), uint32_t(guide.height));
}

}  // namespace scene

namespace scene {

constexpr const char* kModel = "pp-mobileseg-base.onnx";

AiResult<AuxMaps> maps_of(const AiRuntime& ai, const LinearImage& picture,
                          std::span<const Aux> kinds) {
  // Checked before the guide is built, so an empty picture or missing model costs no work. The
  // overload below checks again for callers that bring their own guide.
  if (auto refused = ai.refuse(kModel, picture)) return err(std::move(*refused));
  return maps_of(ai, picture, Guide::from_image(picture), kinds);
}

AiResult<AuxMaps> maps_of(const AiRuntime& ai, const LinearImage& picture, const Guide& guide,
                          std::span<const Aux> kinds) {
  if (auto refused = ai.refuse(kModel, picture)) return err(std::move(*refused));
  // Here empty kinds means that no group is wanted, unlike in group_maps.
  auto wanted = [&](Aux k) { return std::find(kinds.begin(), kinds.end(), k) != kinds.end(); };
  const size_t W = guide.width, H = guide.height;
  auto session = sessions::cached_session(ai.model_path(kModel), kSceneThreads);
  if (!session) return err(std::move(session.error()));
  std::vector<float> input = refine::planar_imagenet(guide.rgb, W, H, kSide);
  const int64_t shape[4] = {1, 3, int64_t(kSide), int64_t(kSide)};
  // The scores go into a block of the sessions' allocator, kept with its
  // pages present for the next call.
  const size_t want = kClasses * kPixels;
  const int64_t scores_shape[4] = {1, int64_t(kClasses), int64_t(kSide), int64_t(kSide)};
  ort::BlockFloats scores = ort::block_floats(want);
  if (!scores) return err(AiError::onnx("no memory for the scene scores"));
  // The guide's share of every map's refinement is made once, on the cores
  // the segmenter leaves free while it runs.
  refine::GuideWork work;
  std::optional<AiResult<sessions::ModelOutputView>> out;
  // The terrain split reads every group; otherwise only the wanted ones
  // are summed, as soon as the scores are there.
  const bool terrain = wanted(Aux::Plants) || wanted(Aux::Ground);
  GroupMaps groups;
  // The two tasks write to separate variables: one fills out and groups, the other work. Nothing
  // below may read them before this call returns.
  tbb::parallel_invoke(
      [&] {
        out = sessions::run_named_input_into(*session, "x", shape, input, scores_shape,
                                             {scores.get(), want});
        // Short output is not grouped, as group_maps would read past its end; the size error is
        // raised after both tasks are done.
        if (*out && (*out)->values.size() >= want)
          groups = group_maps((*out)->values, kPixels, terrain ? std::span<const Aux>() : kinds);
      },
      [&] {
        // A separate arena caps this task at the cores left after kSceneThreads, with at least
        // one.
        tbb::task_arena beside(
            std::max(1, tbb::this_task_arena::max_concurrency() - kSceneThreads));
        beside.execute([&] { work = refine::guide_work(guide, wanted(Aux::Sky)); });
      });
  if (!*out) return err(std::move(out->error()));
  if ((*out)->values.size() < want)
    return err(AiError::onnx(std::string(kModel) + " gave " +
                             std::to_string((*out)->values.size()) + " numbers, want " +
                             std::to_string(want)));
  (*out)->owner.reset();
  // groups holds its own values by now, so the large score block can be given back before depth
  // and refinement start.
  scores.reset();

  std::optional<GrayMap> depth_map;
  std::vector<float> d_guide, d_512;
  if (ai.has_model("depth-small.onnx")) {
    // A failed depth run is treated like a missing depth model: the maps are still made, without
    // the depth steps.
    if (auto d = ai.depth_map(picture)) {
      std::vector<float> d01(d->data.size());
      for (size_t i = 0; i < d01.size(); ++i) d01[i] = float(d->data[i]) / 255.0f;
      d_guide = refine::resize(d01, d->width, d->height, 1, W, H);
      // Two sizes are needed: the guide's for finish_map and the kSide square for
      // separate_terrain.
      d_512 = refine::resize(d_guide, W, H, 1, kSide, kSide);
      depth_map = std::move(d.value());
    }
  }
  // Only plants and ground change with the terrain split.
  if (terrain) {
    std::vector<float> rgb512 = refine::resize(guide.rgb, W, H, 3, kSide, kSide);
    separate_terrain(groups, rgb512, depth_map ? &d_512 : nullptr);
  }

  std::vector<size_t> chosen;
  for (size_t g = 0; g < SCENE_CLASSES.size(); ++g)
    if (wanted(SCENE_CLASSES[g].kind)) chosen.push_back(g);
  // Each task fills its own slot, and the answer map is built afterwards on one thread, so no lock
  // is needed.
  std::vector<GrayMap> finished(chosen.size());
  tbb::parallel_for(size_t(0), chosen.size(), [&](size_t i) {
    Aux kind = SCENE_CLASSES[chosen[i]].kind;
    finished[i] = finish_map(kind, groups.at(kind), guide, depth_map ? &d_guide : nullptr, &work);
  });
  AuxMaps answer;
  for (size_t i = 0; i < chosen.size(); ++i)
    answer[SCENE_CLASSES[chosen[i]].kind] = std::move(finished[i]);
  // Depth is handed back whenever it was made, even if kinds did not ask for it, and without
  // refinement.
  if (depth_map) answer[Aux::Depth] = std::move(*depth_map);
  return answer;
}

}  // namespace scene

// Asks for all eight groups, which also switches on the terrain split.
AiResult<AuxMaps> AiRuntime::scene_maps(const LinearImage& picture) const {
  std::array<Aux, 8> all;
  for (size_t g = 0; g < all.size(); ++g) all[g] = scene::SCENE_CLASSES[g].kind;
  return scene::maps_of(*this, picture, all);
}

}  // namespace quenlory::ai
