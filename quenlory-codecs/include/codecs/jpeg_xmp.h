// How a JPEG carries an XMP packet: an APP1 segment opening with this
// signature (its closing zero included), then the packet.
#pragma once

#include <cstddef>
#include <string_view>

namespace quenlory::jpeg_xmp {

inline constexpr std::string_view kSignature("http://ns.adobe.com/xap/1.0/\0", 29);

// Whether a packet of this size fits one segment with the signature.
constexpr bool fits(size_t packet_size) { return packet_size + kSignature.size() + 2 < 65536; }

}  // namespace quenlory::jpeg_xmp
