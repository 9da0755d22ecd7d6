// XMP packets for exported files: the packet of one photo, the JPEG segment,
// and the in-place rewrite through a temporary file beside the export.
#include "export/photo_meta.h"

#include <fstream>
#include <iterator>

#include "codecs/gainmap.h"
#include "codecs/jpeg_xmp.h"
#include "export/export_one_output.h"
#include "export/xmp_embed.h"

namespace quenlory::photo_meta {
namespace {

// Builds an XMP packet from a photo's catalog fields and puts it into a file that has already been
// exported. export_xmp yields the packet or nothing; embed_into_export then reads the whole file,
// offers it to the embedders in turn until one returns new bytes, and commits those through a
// pending file. It returns no status, so a step that fails ends the work without a report.
std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::vector<uint8_t>> read_all(const std::filesystem::path& path) {
  // Opened at the end so that tellg gives the size; the seek back must come before the read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  return bytes;
}

bool write_all(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Flushed before the state is checked, since a write error may show only when buffered bytes go
  // out. A failed open also ends as false here.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace

std::string wrap_packet(std::string_view body) {
  std::string out = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
  out += trim(body);
  out += "\n<?xpacket end=\"w\"?>";
  return out;
}

std::optional<std::string> export_xmp(Catalog& catalog, int64_t id) {
  auto fields = catalog.xmp_fields(id);
  // The lookup can fail, or succeed without fields for this id; both mean no packet.
  if (!fields || !fields.value()) return std::nullopt;
  auto body = xmp::merge_xmp(std::nullopt, fields.value()->fields);
  if (!body) return std::nullopt;
  return wrap_packet(body.value());
}

std::optional<std::vector<uint8_t>> embed_xmp_jpeg(std::span<const uint8_t> file,
                                                   std::string_view packet) {
  if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) return std::nullopt;
  if (!jpeg_xmp::fits(packet.size())) return std::nullopt;
  // The length counts its own two bytes but not the FF E1 marker, and is stored high byte first:
  // 1031 becomes 04 07.
  const size_t length = packet.size() + jpeg_xmp::kSignature.size() + 2;
  size_t at = 2;
  // An APP0 segment right after the start marker stays first and the XMP goes behind it. With a
  // length field of 00 10 the insertion point is 4 + 16 = 20; the min keeps an overlong length
  // inside the file.
  if (file[2] == 0xFF && file[3] == 0xE0 && file.size() > 5)
    at = std::min(file.size(), 4 + (size_t{file[4]} << 8 | file[5]));

  std::vector<uint8_t> out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(),
             {0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF)});
  out.insert(out.end(), jpeg_xmp::kSignature.begin(), jpeg_xmp::kSignature.end());
  out.insert(out.end(), packet.begin(), packet.end());
  out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
  return out;
}

bool writer_embeds(ExportFormat format) {
  return format == ExportFormat::Psd || format == ExportFormat::Jpeg;
}

void embed_into_export(const std::filesystem::path& path,
                       const std::optional<std::string>& packet) {
  if (!packet) return;
  // No embedder takes a Photoshop file: spare reading it whole.
  char magic[4] = {};
  if (std::ifstream head(path, std::ios::binary);
      !head.read(magic, 4) || std::string_view(magic, 4) == "8BPS")
    return;
  auto bytes = read_all(path);
  if (!bytes) return;
  using Embedder =
      std::optional<std::vector<uint8_t>> (*)(std::span<const uint8_t>, std::string_view);
  // embed_xmp_jpeg accepts any file starting FF D8 whose packet fits, so the gain map embedder
  // must come before it to be asked about such files at all.
  static constexpr Embedder kEmbedders[] = {gainmap::embed_xmp, embed_xmp_jpeg,
                                            xmp_embed::embed_xmp_png, xmp_embed::embed_xmp_webp,
                                            xmp_embed::embed_xmp_tiff};
  std::optional<std::vector<uint8_t>> rewritten;
  for (Embedder embed : kEmbedders) {
    if ((rewritten = embed(*bytes, *packet))) break;
  }
  if (!rewritten) return;
  auto pending = export_queue::PendingFile::create(path);
  // Commit is reached only after the whole write succeeded.
  if (!pending || !write_all(pending->path(), *rewritten)) return;
  (void)pending->commit();
}

}  // namespace quenlory::photo_meta
