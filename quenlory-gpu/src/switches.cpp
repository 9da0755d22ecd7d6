// Test switches, defaulting to the environment.
#include "gpu/switches.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

namespace quenlory::gpu::switches {

namespace {
// Unset gives 0, and so does text with no leading number, since strtoul then returns 0; "4096px"
// gives 4096.
uint32_t env_cap() {
  const char* v = std::getenv("QUENLORY_GPU_MAX_TEXTURE");
  return v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : 0;
}
// Unset, empty and exactly "0" mean off; any other text means on, even "false" or "00".
bool env_no_adapter() {
  const char* v = std::getenv("QUENLORY_GPU_NO_ADAPTER");
  return v && *v && std::string_view(v) != "0";
}
std::atomic<uint32_t> g_cap{env_cap()};
std::atomic<bool> g_no_adapter{env_no_adapter()};
std::atomic<bool> g_fail_map{false};
}  // namespace

void set_max_texture_dimension(uint32_t cap) { g_cap = cap; }
void set_no_adapter(bool on) { g_no_adapter = on; }
void set_fail_buffer_map(bool on) { g_fail_map = on; }
// Reads the environment again, so a variable changed since startup takes effect here.
void reset() {
  g_cap = env_cap();
  g_no_adapter = env_no_adapter();
  g_fail_map = false;
}
uint32_t max_texture_dimension() { return g_cap; }
bool no_adapter() { return g_no_adapter; }
bool fail_buffer_map() { return g_fail_map; }

}  // namespace quenlory::gpu::switches
