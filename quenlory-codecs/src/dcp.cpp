// Reader of the DNG camera profile header: byte order, the profile magic,
// the first directory and its ProfileName tag.
#include "codecs/dcp.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace quenlory {
namespace {

constexpr uint16_t kProfileName = 50936;
constexpr uint64_t kMaxBytes = 64ull << 20;

struct Reader {
  const std::vector<uint8_t>& b;
  bool little = true;
  bool has(uint64_t at, uint64_t n) const { return at <= b.size() && n <= b.size() - at; }
  uint32_t u16(uint64_t at) const {
    return little ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8
                  : uint32_t(b[at]) << 8 | uint32_t(b[at + 1]);
  }
  uint32_t u32(uint64_t at) const {
    return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  }
};

}  // namespace

CodecResult<DcpProfile> DcpProfile::from_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return err(CodecError::io("cannot open " + path.string()));
  std::vector<uint8_t> bytes;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  if (bytes.size() > kMaxBytes) return err(CodecError::image("camera profile is too large"));
  const auto bad = [] { return err(CodecError::image("not a DNG camera profile")); };
  if (bytes.size() < 8) return bad();
  Reader r{bytes};
  if (bytes[0] == 'I' && bytes[1] == 'I') {
    r.little = true;
  } else if (bytes[0] == 'M' && bytes[1] == 'M') {
    r.little = false;
  } else {
    return bad();
  }
  if (r.u16(2) != 0x4352) return bad();
  const uint64_t ifd = r.u32(4);
  if (!r.has(ifd, 2)) return bad();
  const uint32_t entries = r.u16(ifd);
  if (!r.has(ifd + 2, uint64_t(entries) * 12)) return bad();
  DcpProfile profile;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint64_t e = ifd + 2 + uint64_t(i) * 12;
    if (r.u16(e) != kProfileName) continue;
    const uint32_t type = r.u16(e + 2);
    const uint64_t count = r.u32(e + 4);
    if ((type != 1 && type != 2) || count == 0) break;
    const uint64_t at = count <= 4 ? e + 8 : r.u32(e + 8);
    if (!r.has(at, count)) return bad();
    std::string name(reinterpret_cast<const char*>(bytes.data() + at), size_t(count));
    while (!name.empty() && name.back() == '\0') name.pop_back();
    if (!name.empty()) profile.name = name;
    break;
  }
  return profile;
}

}  // namespace quenlory
