// The engine's failures: no adapter, a failed device request, a failed map.
#pragma once

#include <string>

namespace quenlory {

struct EngineError {
  enum class Kind { NoAdapter, DeviceRequest, BufferMap };
  Kind kind = Kind::NoAdapter;
  std::string detail;  // the GPU interface's own text, for DeviceRequest

  static EngineError no_adapter() { return {Kind::NoAdapter, {}}; }
  static EngineError device_request(std::string why) {
    return {Kind::DeviceRequest, std::move(why)};
  }
  static EngineError buffer_map() { return {Kind::BufferMap, {}}; }

  // "no compatible GPU adapter found", "OpenGL device request failed: ...",
  // "buffer map error".
  std::string text() const;
};

}  // namespace quenlory
