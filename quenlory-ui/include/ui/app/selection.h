// The selection set a click on a photo cell gives.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace quenlory::sync {

// `ids` are the list's ids in grid order; the inputs are not changed.
std::set<int64_t> next_selection(const std::vector<int64_t>& ids, const std::set<int64_t>& current,
                                 std::optional<int64_t> anchor, int64_t clicked, bool command,
                                 bool shift);

}  // namespace quenlory::sync
