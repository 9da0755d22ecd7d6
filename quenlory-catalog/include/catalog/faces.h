// Faces found on photos, the people they are grouped into, and per-photo
// embedding vectors.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenlory {

struct NewFace {
  std::array<float, 4> bbox{};  // x, y, w, h as fractions of the picture
  std::vector<float> vector;
};

struct PersonInfo {
  std::int64_t id = 0;
  std::string name;
  std::int64_t photo_count = 0;
  std::optional<std::int64_t> first_photo;
  bool operator==(const PersonInfo&) const = default;
};

struct FaceCover {
  std::int64_t photo = 0;
  std::string path;
  std::array<float, 4> bbox{};
};

namespace faces {

// One cluster while faces are grouped.
struct Group {
  std::vector<float> sum;
  std::vector<std::int64_t> photos;
  std::int64_t person = 0;
};

// The stored box: each value rounded to 5 decimals, shortest float text,
// null where it is not finite: [0.12346,0.2,0.31,0.4].
std::string box_json(const std::array<float, 4>& bbox);

}  // namespace faces
}  // namespace quenlory
