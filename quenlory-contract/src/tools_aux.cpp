// Texts of the AI input kinds.
#include "contract/tools_aux.h"

namespace quenlory {

namespace {
// A name's position is its Aux value, and both lookups below rely on that, so the order must
// follow the enum. A surplus name fails to compile; a lacking one leaves an empty view.
constexpr std::array<std::string_view, kAuxCount> kAuxNames = {
    "depth",   "subject",  "sky",    "person",    "skin", "water", "plants", "building",
    "vehicle", "mountain", "ground", "landmarks", "hair", "eyes",  "lips",
};
}  // namespace

std::string_view aux_to_str(Aux aux) { return kAuxNames[static_cast<std::size_t>(aux)]; }

std::optional<Aux> aux_from_str(std::string_view text) {
  for (std::size_t i = 0; i < kAuxNames.size(); ++i) {
    if (kAuxNames[i] == text) return static_cast<Aux>(i);
  }
  return std::nullopt;
}

}  // namespace quenlory
