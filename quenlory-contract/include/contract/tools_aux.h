// The kinds of AI-computed inputs a tool can read and an "ai" mask part can
// target, with their JSON texts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quenlory {

// All but `Landmarks` are single-channel maps of the photo; `Landmarks` are
// the face landmark points.
enum class Aux : std::uint8_t {
  Depth,
  Subject,
  Sky,
  Person,
  Skin,
  Water,
  Plants,
  Building,
  Vehicle,
  Mountain,
  Ground,
  Landmarks,
  Hair,
  Eyes,
  Lips,
};

inline constexpr std::size_t kAuxCount = 15;

// Every kind in declaration order.
inline constexpr std::array<Aux, kAuxCount> kAllAux = {
    Aux::Depth,  Aux::Subject,   Aux::Sky,      Aux::Person,  Aux::Skin,
    Aux::Water,  Aux::Plants,    Aux::Building, Aux::Vehicle, Aux::Mountain,
    Aux::Ground, Aux::Landmarks, Aux::Hair,     Aux::Eyes,    Aux::Lips,
};

// "depth", "subject", ... as stored in recipes.
std::string_view aux_to_str(Aux aux);
// Exact, case-sensitive match of the stored text.
std::optional<Aux> aux_from_str(std::string_view text);

}  // namespace quenlory
