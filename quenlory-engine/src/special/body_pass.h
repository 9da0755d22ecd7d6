// The people search of the body tool: blobs of the person map found on a
// small proxy, split by the faces in them, and the per-thread cache that
// spares the search while the same map is shown.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "contract/result.h"
#include "engine/engine.h"

namespace quenlory::passes::body_pass {

// One blob, positions as fractions of the picture, 0 at the top or left.
struct Person {
  float y0 = 0, y1 = 0;
  std::array<float, 32> cx{};  // centre at 32 heights from y0 to the last row
  std::array<float, 32> hw{};  // half width at the same heights
  bool at_bottom = false;
};

struct FaceMark {
  float x = 0, y = 0;  // centre, fractions of width and height
  float size = 0;      // forehead to chin over the picture height
  float chin = 0;
};

struct BodyItem {
  Person person;
  int face = 0;  // 1 when a face is attached
  FaceMark mark;
};

// The blobs of a proxy of samples 0..1 (rows from the top), tallest first,
// at most eight.
std::vector<Person> find_people(std::span<const float> samples, uint32_t width, uint32_t height);
// Face marks of the landmark sets with at least 478 points, for a w x h picture.
std::vector<FaceMark> face_marks(const std::vector<std::vector<std::array<float, 2>>>& faces,
                                 uint32_t w, uint32_t h);
std::vector<BodyItem> split_by_faces(const std::vector<Person>& people,
                                     const std::vector<FaceMark>& marks);

// Head size and chin height of an item, and the waist height, fractions of
// the picture height.
struct BodyFrame {
  float hs = 0, cy = 0, wy = 0;
};
BodyFrame body_frame(const BodyItem& item, uint32_t w, uint32_t h);

// The people of a map, from the cache when this map object was searched
// before on this thread. What `pending` holds runs first: the map may be
// one of its passes' targets.
std::vector<Person> people(Engine& engine, gpu::CommandEncoder& pending, const GpuTex& map);

// The read-back the search uses; tests put a counting or failing one in.
using ReadBack = std::function<Result<std::vector<uint8_t>, EngineError>(Engine&, const GpuTex&)>;
void set_read_back(ReadBack read);
// Forgets this thread's cached searches.
void clear_people_cache();

}  // namespace quenlory::passes::body_pass
