// Placing an XMP packet into exported PNG, TIFF and WebP files. Each embedder
// is a pure function on the file's bytes and declines (none) whatever is not
// its format or would break its format's 32-bit limits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quenlory::xmp_embed {

using Bytes = std::vector<uint8_t>;

// An "iTXt" chunk "XML:com.adobe.xmp" right after IHDR.
std::optional<Bytes> embed_xmp_png(std::span<const uint8_t> file, std::string_view packet);
// Little-endian TIFF only: the packet and a rewritten first directory with tag
// 700 are appended; the old directory stays unreferenced.
std::optional<Bytes> embed_xmp_tiff(std::span<const uint8_t> file, std::string_view packet);
// Lossless or extended WebP: made extended, XMP flag set, "XMP " chunk appended.
std::optional<Bytes> embed_xmp_webp(std::span<const uint8_t> file, std::string_view packet);

}  // namespace quenlory::xmp_embed
