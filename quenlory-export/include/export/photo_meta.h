// The XMP packet of a catalog photo for its exported files, and writing it
// into a file an export has just written (JPEG here, the other formats
// through xmp_embed).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "contract/api.h"

namespace quenlory::photo_meta {

// The packet text of the photo's rating, flag, label, texts and keywords, or
// none when the catalog has no such photo or the merge refuses.
std::optional<std::string> export_xmp(Catalog& catalog, int64_t id);
// The body wrapped in the packet header and trailer.
std::string wrap_packet(std::string_view body);

// An APP1 XMP segment after SOI (or after a leading APP0); none for what is
// not a JPEG or a packet too long for one segment.
std::optional<std::vector<uint8_t>> embed_xmp_jpeg(std::span<const uint8_t> file,
                                                   std::string_view packet);

// Whether the writer of this format embeds `ExportOptions::xmp` as it writes,
// which spares rewriting the whole file afterwards.
bool writer_embeds(ExportFormat format);

// Rewrites the file with the packet in it when its format takes one; every
// failure leaves the file as it was and is not reported.
void embed_into_export(const std::filesystem::path& path, const std::optional<std::string>& packet);

}  // namespace quenlory::photo_meta
