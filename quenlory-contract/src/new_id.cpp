// The process-wide id counter of edits, layers and mask parts, and new edits.
#include <atomic>
#include <cstdio>

#include "contract/recipe.h"
#include "contract/tools.h"

namespace quenlory {
namespace {
std::atomic<std::uint64_t> g_next_id{1};
}

std::string new_id() {
  // Relaxed order is enough, as only the uniqueness of the number matters. The first id is
  // n000001, and longer numbers simply use more digits.
  std::uint64_t n = g_next_id.fetch_add(1, std::memory_order_relaxed);
  char buf[24];
  std::snprintf(buf, sizeof buf, "n%06llx", static_cast<unsigned long long>(n));
  return buf;
}

void reserve_id(std::string_view id) {
  // At most 16 hex digits follow the n, so value cannot overflow.
  if (id.size() < 2 || id.size() > 17 || id[0] != 'n') return;
  std::uint64_t value = 0;
  for (char c : id.substr(1)) {
    int d = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
    if (d < 0) return;
    value = value * 16 + static_cast<std::uint64_t>(d);
  }
  // Adding one would wrap the counter to zero.
  if (value == UINT64_MAX) return;
  std::uint64_t next = g_next_id.load(std::memory_order_relaxed);
  // A failed exchange reloads next, and the loop ends once the counter is past value, so it never
  // moves back.
  while (next <= value &&
         !g_next_id.compare_exchange_weak(next, value + 1, std::memory_order_relaxed)) {
  }
}

Edit Edit::make(std::string_view tool, ParamMap params) {
  Edit e;
  e.id = new_id();
  e.tool = std::string(tool);
  e.params = tools::clean_params(tool, params);
  return e;
}

}  // namespace quenlory
