// Stack membership records: what stacking and unstacking return for undo.
#pragma once

#include <cstdint>
#include <optional>

namespace quenlory {

struct StackMember {
  std::int64_t id = 0;
  std::optional<std::int64_t> stack;
  bool operator==(const StackMember&) const = default;
};

}  // namespace quenlory
