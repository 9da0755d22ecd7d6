// Plain records of the GPU layer: formats, usages, limits, descriptors and
// its error type. Nothing here touches the driver.
#pragma once

#include <cstdint>
#include <string>

#include "contract/result.h"

namespace quenlory::gpu {

enum class TextureFormat : uint8_t { Rgba8Unorm, Rgba16Float, Rgba32Float, R16Float, Rg16Float };

uint32_t bytes_per_pixel(TextureFormat format);
const char* format_name(TextureFormat format);

// Texture usage bits.
namespace texture_usage {
inline constexpr uint32_t kCopySrc = 1;
inline constexpr uint32_t kCopyDst = 2;
inline constexpr uint32_t kTextureBinding = 4;
inline constexpr uint32_t kRenderAttachment = 8;
}  // namespace texture_usage

// Buffer usage bits.
namespace buffer_usage {
inline constexpr uint32_t kMapRead = 1;
inline constexpr uint32_t kCopyDst = 2;
inline constexpr uint32_t kUniform = 4;
}  // namespace buffer_usage

// The layer's short name, used at the front of device errors.
inline constexpr const char* kInterfaceName = "OpenGL";
// Texture-to-buffer copies need rows padded to this many bytes.
inline constexpr uint32_t kCopyBytesPerRowAlignment = 256;

struct GpuError {
  std::string message;
};

template <typename T>
using GpuResult = Result<T, GpuError>;

struct Limits {
  uint32_t max_texture_dimension_1d = 0;
  uint32_t max_texture_dimension_2d = 0;
  uint64_t max_buffer_size = 0;
};

enum class PowerPreference : uint8_t { LowPower, HighPerformance };

struct AdapterOptions {
  PowerPreference power = PowerPreference::HighPerformance;
  bool force_fallback = false;
};

struct DeviceDescriptor {
  std::string label;
  Limits required_limits;
};

// A rectangle of texels; row 0 is the top of a picture.
struct PixelRect {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct TextureDescriptor {
  std::string label;
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t depth = 1;
  uint32_t mip_levels = 1;
  uint32_t samples = 1;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  uint32_t usage = 0;
};

enum class AddressMode : uint8_t { ClampToEdge, Repeat };
enum class FilterMode : uint8_t { Nearest, Linear };

struct SamplerDescriptor {
  std::string label;
  AddressMode address_u = AddressMode::ClampToEdge;
  AddressMode address_v = AddressMode::ClampToEdge;
  AddressMode address_w = AddressMode::ClampToEdge;
  FilterMode mag = FilterMode::Linear;
  FilterMode min = FilterMode::Linear;
  FilterMode mipmap = FilterMode::Linear;
  float lod_min = 0.0f;
  float lod_max = 32.0f;
  uint16_t anisotropy = 1;
};

struct BufferDescriptor {
  std::string label;
  uint64_t size = 0;
  uint32_t usage = 0;
};

// What a device has created and run, for tests and diagnostics.
struct DeviceStats {
  uint64_t textures_created = 0;
  uint64_t buffers_created = 0;
  uint64_t pipelines_created = 0;
  uint64_t submissions = 0;
};

}  // namespace quenlory::gpu
