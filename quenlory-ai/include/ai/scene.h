// Scene maps: the eight class groups of the scene segmenter, separating
// green terrain into plants and near mountains into ground, and finishing
// each map against the photo's edges.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "ai/refine.h"
#include "ai/runtime.h"

namespace quenlory::ai::scene {

inline constexpr size_t kClasses = 150;
inline constexpr size_t kSide = 512;
inline constexpr size_t kPixels = kSide * kSide;
// The segmenter's own threads for a run.
inline constexpr int kSceneThreads = 4;

struct SceneGroup {
  Aux kind;
  std::vector<int> classes;
};
// sky, building, plants, water, mountain, ground, vehicle, person
extern const std::array<SceneGroup, 8> SCENE_CLASSES;

using GroupMaps = std::map<Aux, std::vector<float>>;

// Softmax over the 150 class planes, summed per group; n pixels per class.
// Only the groups of `kinds` when given.
GroupMaps group_maps(std::span<const float> scores, size_t n, std::span<const Aux> kinds = {});
// rgb: 512 x 512, three sRGB values per pixel; depth: 0 near, 1 far.
void separate_terrain(GroupMaps& maps, std::span<const float> rgb, const std::vector<float>* depth);
// `ready`: the guide's share of the refinement made beforehand, or none.
GrayMap finish_map(Aux kind, std::span<const float> map, const Guide& guide,
                   const std::vector<float>* depth, const refine::GuideWork* ready = nullptr);
// The scene maps of the given kinds only (and depth when its model is
// there), each as the whole set would give it.
AiResult<AuxMaps> maps_of(const AiRuntime& ai, const LinearImage& picture,
                          std::span<const Aux> kinds);
// The same with the picture's guide already made.
AiResult<AuxMaps> maps_of(const AiRuntime& ai, const LinearImage& picture, const Guide& guide,
                          std::span<const Aux> kinds);

}  // namespace quenlory::ai::scene
