// DNG camera profiles: the real ones Debian's rawtherapee-data installs read
// as exiftool reads them, hand-made ones (tables and byte order from python3
// struct, names, matrices and curves written by exiftool) baked as their
// contents say, and damaged ones refused or skipped without reading outside
// the file.
#include "codecs/dcp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "fixture.h"

namespace quenlory {
namespace {

using testing::q;
using testing::TempDir;

const std::string kProfiles = "/usr/share/rawtherapee/dcpprofiles/";

// Returns what the command prints to standard output. If it cannot be started the result is empty,
// which then fails whichever comparison expects text.
std::string output_of(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Reads a tag as a flat list of numbers. A tag the file lacks prints nothing and yields an empty
// list, the same form the test gives an absent optional.
std::vector<double> exif_numbers(const std::string& file, const std::string& tag) {
  std::istringstream in(output_of("exiftool -m -n -b -" + tag + " " + q(file)));
  std::vector<double> v;
  double d;
  while (in >> d) v.push_back(d);
  return v;
}

// The tolerance is 1e-6 absolute for values up to 1 and relative above that, so hue shifts in
// degrees are not held to more digits than a float has.
template <typename T>
void expect_same(const std::vector<double>& want, const T& got, const std::string& what) {
  ASSERT_EQ(want.size(), got.size()) << what;
  for (size_t i = 0; i < want.size(); ++i)
    ASSERT_NEAR(double(got[i]), want[i], 1e-6 * std::max(1.0, std::fabs(want[i])))
        << what << " " << i;
}

TEST(Dcp, RealProfilesReadAsExiftoolReadsThem) {
  for (const char* name : {"Canon EOS 100D.dcp", "NIKON D750.dcp", "SONY ILCE-7M3.dcp"}) {
    const std::string file = kProfiles + name;
    auto p = DcpProfile::from_file(file);
    ASSERT_TRUE(p.ok()) << name << " " << p.error().text();
    EXPECT_EQ(p->unique_camera_model, output_of("exiftool -m -b -UniqueCameraModel " + q(file)));
    EXPECT_EQ(p->profile_name, output_of("exiftool -m -b -ProfileName " + q(file)));
    auto opt = [](const auto& o) {
      std::vector<double> v;
      if (o) v.assign(o->begin(), o->end());
      return v;
    };
    expect_same(exif_numbers(file, "ColorMatrix1"), opt(p->color_matrix1), "colour matrix");
    expect_same(exif_numbers(file, "ForwardMatrix1"), opt(p->forward_matrix1), "forward matrix");
    expect_same(exif_numbers(file, "ProfileHueSatMapDims"), opt(p->hue_sat_dims), "map dims");
    expect_same(exif_numbers(file, "ProfileHueSatMapData1"), opt(p->hue_sat_data), "map");
    expect_same(exif_numbers(file, "ProfileLookTableDims"), opt(p->look_dims), "look dims");
    expect_same(exif_numbers(file, "ProfileLookTableData"), opt(p->look_data), "look");
    std::vector<double> curve;
    // Flattens the points to x, y, x, y, the order in which exiftool prints the curve.
    if (p->tone_curve)
      for (auto [x, y] : *p->tone_curve) curve.insert(curve.end(), {x, y});
    expect_same(exif_numbers(file, "ProfileToneCurve"), curve, "curve");
  }
  auto p = DcpProfile::from_file(kProfiles + "Canon EOS 100D.dcp");
  ASSERT_TRUE(p.ok());
  // The loop above would also pass if both readers found nothing for a tag, so one profile has its
  // contents pinned here.
  EXPECT_TRUE(p->color_matrix1 && p->forward_matrix1);
  EXPECT_EQ(p->hue_sat_dims, (DcpProfile::Dims{90, 30, 1}));
  EXPECT_EQ(p->look_dims, (DcpProfile::Dims{90, 30, 30}));
  ASSERT_TRUE(p->tone_curve);
  EXPECT_EQ(p->tone_curve->size(), 1025u);
}

TEST(Dcp, RealProfileKeepsGreyGreyAndRising) {
  auto lut = dcp::load_dcp_lut(kProfiles + "Canon EOS 100D.dcp");
  ASSERT_TRUE(lut.ok());
  ASSERT_EQ(lut->size, 17u);
  ASSERT_EQ(lut->data.size(), 17u * 17 * 17);
  float last = -1;
  for (uint32_t i = 0; i < 17; ++i) {
    // Walks the grey diagonal: equal red, green and blue indices are 1 + 17 + 289 = 307 entries
    // apart, from 0 to 4912 for white.
    const auto& c = lut->data[i + 17 * i + 17 * 17 * i];
    EXPECT_NEAR(c[0], c[1], 1e-5) << i;
    EXPECT_NEAR(c[2], c[1], 1e-5) << i;
    EXPECT_GE(c[1], last) << i;
    last = c[1];
  }
}

// Writes a profile from a JSON description through python3's struct.
constexpr const char* kMaker = R"py(
import json, struct, sys
out, layout = sys.argv[1], json.loads(sys.argv[2])
e = "<" if layout["order"] == "II" else ">"
fmt = {1: "B", 2: "B", 3: "H", 4: "I", 5: "II", 6: "b", 7: "B", 8: "h", 9: "i", 10: "ii", 11: "f", 12: "d"}
ents, body = b"", b""
n = len(layout["entries"])
data_at = 8 + 2 + 12 * n + 4
for en in layout["entries"]:
    t, ty = en["tag"], en["type"]
    if "raw" in en:
        ents += struct.pack(e + "HHII", t, ty, en["raw"][0], en["raw"][1])
        continue
    vals = en["values"]
    if ty == 2:
        data = vals.encode()
    elif ty in (5, 10):
        data = b"".join(struct.pack(e + fmt[ty], *v) for v in vals)
    else:
        data = b"".join(struct.pack(e + fmt[ty], v) for v in vals)
    count = len(data) if ty == 2 else len(vals)
    if len(data) <= 4:
        ents += struct.pack(e + "HHI", t, ty, count) + data.ljust(4, b"\0")
    else:
        ents += struct.pack(e + "HHII", t, ty, count, data_at + len(body))
        body += data
head = layout["order"].encode() + struct.pack(e + "HI", layout["mark"], layout.get("ifd", 8))
open(out, "wb").write(head + struct.pack(e + "H", n) + ents + b"\0\0\0\0" + body)
)py";

// Writes test profiles into its own temporary directory and remembers each path in made, so that a
// test can run over all of them at the end. The files vanish with the object.
struct Maker {
  TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in declaration
  // order.
  std::filesystem::path script = dir / "make_dcp.py";
  // The temporary stream closes at the end of the statement, so the script is complete on disk
  // before make runs it.
  Maker() { std::ofstream(script) << kMaker; }
  std::vector<std::filesystem::path> made;
  std::filesystem::path make(const std::string& name, const std::string& layout,
                             const std::string& exif = "") {
    const auto path = dir / name;
    made.push_back(path);
    // The layout is passed inside single quotes, so it must not contain one itself.
    testing::run("/usr/bin/python3 " + q(script) + " " + q(path) + " '" + layout + "'");
    if (!exif.empty()) testing::run("exiftool -m -overwrite_original " + exif + " " + q(path));
    return path;
  }
};

// Two JSON entries for the hue and saturation map: its dimensions as 32-bit integers, then its
// floats in triplets of hue shift, saturation scale and value scale.
std::string table(const std::string& dims, const std::string& data) {
  return R"({"tag": 50937, "type": 4, "values": )" + dims +
         R"(}, {"tag": 50938, "type": 11, "values": )" + data + "}";
}
std::string profile(const std::string& entries, const char* order = "II", int mark = 0x4352) {
  return std::string(R"({"order": ")") + order + R"(", "mark": )" + std::to_string(mark) +
         R"(, "entries": [{"tag": 50708, "type": 2, "values": "Test cam\u0000"})" +
         (entries.empty() ? "" : ", " + entries) + "]}";
}

// The sRGB transfer curve and its inverse, written out here so that the expected values do not
// come from the code under test. enc also clamps to 0..1.
float dec(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float enc(float x) {
  return x <= 0            ? 0
         : x >= 1          ? 1
         : x <= 0.0031308f ? 12.92f * x
                           : 1.055f * std::pow(x, 1 / 2.4f) - 0.055f;
}

TEST(Dcp, HandMadeProfilesBakeAsTheySay) {
  Maker m;
  // Uses EXPECT because a lambda that returns a value cannot hold an ASSERT. After a failed read
  // the empty table goes back to the caller.
  auto bake = [&](const std::filesystem::path& p, uint32_t n) {
    auto prof = DcpProfile::from_file(p);
    EXPECT_TRUE(prof.ok()) << (prof.ok() ? "" : prof.error().text());
    return prof.ok() ? prof->to_lut(n) : CubeLut{};
  };
  // Visits each node with its input colour, red running fastest as in the table's layout. An
  // ASSERT in check leaves only that one call, so the walk goes on to the next node.
  auto each = [](const CubeLut& lut, auto&& check) {
    const uint32_t N = lut.size;
    for (uint32_t b = 0; b < N; ++b)
      for (uint32_t g = 0; g < N; ++g)
        for (uint32_t r = 0; r < N; ++r) {
          const float c[3] = {float(r) / float(N - 1), float(g) / float(N - 1),
                              float(b) / float(N - 1)};
          check(c, lut.data[r + N * g + N * N * b]);
        }
  };
  // Without tables, matrices or a curve the bake must be the identity; the cases below each add
  // one thing to it.
  const auto plain = bake(m.make("plain.dcp", profile("")), 5);
  each(plain, [](const float* c, const auto& o) {
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(o[k], c[k], 1e-4);
  });
  // One hue, two saturations and one value, each triplet halving the value. The halving happens in
  // linear light, so encoded white comes out as enc(0.5), about 0.735, and not 0.5.
  const auto half_value =
      bake(m.make("value.dcp", profile(table("[1, 2, 1]", "[0, 1, 0.5, 0, 1, 0.5]"))), 5);
  each(half_value, [](const float* c, const auto& o) {
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(o[k], enc(0.5f * dec(c[k])), 2e-4);
  });
  // Six triplets for three hues by two saturations, all with saturation scale 0, so each colour
  // has to end up grey.
  const auto greys = bake(
      m.make("grey.dcp", profile(table("[3, 2, 1]", "[0,0,1, 0,0,1, 0,0,1, 0,0,1, 0,0,1, 0,0,1]"))),
      5);
  each(greys, [](const float*, const auto& o) {
    ASSERT_NEAR(o[0], o[1], 1e-5);
    ASSERT_NEAR(o[2], o[1], 1e-5);
  });
  // A straight line up to 0.5 halves the encoded value itself, unlike the table above: white gives
  // 0.5 here.
  const auto curve = bake(m.make("curve.dcp", profile(""), "-ProfileToneCurve='0 0 1 0.5'"), 5);
  each(curve, [](const float* c, const auto& o) {
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(o[k], 0.5f * c[k], 1e-4);
  });
  // Each row of this matrix sums to 1. Only the last node, the white corner, is checked: it must
  // stay white.
  const auto forward = bake(
      m.make("fwd.dcp", profile(""), "-ForwardMatrix1='0.8 0.1 0.1 0.3 0.6 0.1 0 0.1 0.9'"), 5);
  for (float v : forward.data.back()) EXPECT_NEAR(v, 1.0f, 1e-4);
  // A colour matrix on its own must leave the table an identity.
  const auto coloured = bake(
      m.make("cm.dcp", profile(""), "-ColorMatrix1='0.7 -0.1 -0.1 -0.4 1.2 0.2 -0.1 0.2 0.6'"), 5);
  each(coloured, [](const float* c, const auto& o) {
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(o[k], c[k], 1e-4);
  });
  EXPECT_EQ(plain.title, "plain");
  // The requested size is held to 2..65, so 0 becomes 2 and 100 becomes 65.
  for (auto [n, want] : {std::pair{0u, 2u}, {2u, 2u}, {100u, 65u}})
    EXPECT_EQ(DcpProfile{}.to_lut(n).size, want) << n;

  // Names: exiftool's, the file's stem when there is none or it is blank.
  auto named = DcpProfile::from_file(m.make("named.dcp", profile(""), "-ProfileName='Studio'"));
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named->profile_name, "Studio");
  EXPECT_EQ(named->unique_camera_model, "Test cam");
  auto portrait = DcpProfile::from_file(m.make("Portrait.dcp", profile("")));
  ASSERT_TRUE(portrait.ok());
  EXPECT_EQ(portrait->profile_name, "Portrait");
  // A name of three spaces counts as blank. The stem drops only the last extension, so
  // "Portrait.v2" survives.
  auto blank = DcpProfile::from_file(
      m.make("Portrait.v2.dcp", profile(R"({"tag": 50936, "type": 2, "values": "   "})")));
  ASSERT_TRUE(blank.ok());
  EXPECT_EQ(blank->profile_name, "Portrait.v2");

  // Big-endian with the TIFF mark reads like its little-endian twin.
  const std::string entries =
      table("[2, 2, 1]", "[10, 0.5, 1, 0, 1, 1, 20, 1.5, 0.5, 5, 1, 1]") +
      R"(, {"tag": 50721, "type": 10, "values": [[7, 10], [-1, 10], [0, 1], [0, 1], [1, 1], [0, 1], [0, 1], [0, 1], [1, 1]]})" +
      R"(, {"tag": 50940, "type": 11, "values": [0, 0, 0.5, 0.6, 1, 1]})";
  auto le = DcpProfile::from_file(m.make("le.dcp", profile(entries)));
  auto be = DcpProfile::from_file(m.make("be.dcp", profile(entries, "MM", 42)));
  ASSERT_TRUE(le.ok() && be.ok());
  EXPECT_EQ(le->hue_sat_data, be->hue_sat_data);
  EXPECT_EQ(le->color_matrix1, be->color_matrix1);
  EXPECT_EQ(le->tone_curve, be->tone_curve);
  // The first matrix entry is stored as the rational 7/10, which also checks that the big-endian
  // numerator and denominator are read in the right order.
  EXPECT_NEAR((*be->color_matrix1)[0], 0.7, 1e-12);
  EXPECT_EQ(le->to_lut(5).data, be->to_lut(5).data);

  // exiftool reads every fixture back.
  std::string files;
  for (const auto& p : m.made) files += " " + q(p);
  const std::string models = output_of("exiftool -m -q -p '$UniqueCameraModel'" + files);
  // exiftool prints one line for each file whose model it can read, so the number of newlines has
  // to equal the number of files made.
  EXPECT_EQ(size_t(std::count(models.begin(), models.end(), '\n')), m.made.size()) << models;
  EXPECT_EQ(models.find("Test cam\n"), 0u) << models;
}

TEST(Dcp, DamagedProfiles) {
  // In turn: only 8 bytes; mixed byte-order letters; mark 43; "RC" after "MM", which reads as
  // 0x5243 in big-endian; a directory offset far past the end; and offset 15 in 16 bytes, which
  // leaves one byte for the two-byte entry count.
  const std::pair<std::vector<uint8_t>, const char*> refused[] = {
      {{'I', 'I', 'R', 'C', 8, 0, 0, 0}, "this .dcp profile is too short"},
      {{'I', 'M', 'R', 'C', 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "this file is not a valid DNG Camera Profile (.dcp)"},
      {{'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "this file is not a valid DNG Camera Profile (.dcp)"},
      {{'M', 'M', 'R', 'C', 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0},
       "this file is not a valid DNG Camera Profile (.dcp)"},
      {{'I', 'I', 'R', 'C', 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0},
       "this .dcp profile header is damaged"},
      {{'I', 'I', 'R', 'C', 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "this .dcp profile header is damaged"},
  };
  for (const auto& [bytes, text] : refused) {
    auto p = DcpProfile::parse(bytes);
    ASSERT_FALSE(p.ok()) << text;
    EXPECT_EQ(p.error().kind, CodecError::Kind::Unsupported);
    EXPECT_EQ(p.error().text(), std::string("unsupported format: ") + text);
  }
  Maker m;
  // Counts and offsets whose 32-bit sums and products wrap, entries past the
  // end, and dimensions that are not counts: skipped, the rest still read.
  const std::string bad =
      R"({"tag": 50938, "type": 12, "raw": [1073741824, 4294967280]},
         {"tag": 50721, "type": 11, "raw": [9, 4294967295]},
         {"tag": 50936, "type": 2, "raw": [4294967295, 16]},
         {"tag": 50981, "type": 12, "values": [NaN, 30, 1]},
         {"tag": 50982, "type": 11, "values": [0, 1, 1, 0, 1, 1]},
         {"tag": 50937, "type": 12, "values": [1e30, -4, 1099511627776]},
         {"tag": 1, "type": 99, "values": []})";
  // The first entry claims 2^30 doubles, or 2^33 bytes, which is 0 when cut to 32 bits, so a check
  // done in 32 bits would let it through. Python's JSON reader accepts the bare NaN.
  auto p = DcpProfile::from_file(m.make("bad.dcp", profile(bad)));
  ASSERT_TRUE(p.ok()) << p.error().text();
  EXPECT_EQ(p->unique_camera_model, "Test cam");
  EXPECT_FALSE(p->hue_sat_data);
  EXPECT_FALSE(p->color_matrix1);
  EXPECT_EQ(p->profile_name, "bad");
  // Dimensions stored as floating point are converted with saturation: NaN and -4 become 0, 1e30
  // becomes the largest 64-bit value, and 2^40 is kept exactly.
  EXPECT_EQ(p->look_dims, (DcpProfile::Dims{0, 30, 1}));
  EXPECT_EQ(p->hue_sat_dims, (DcpProfile::Dims{UINT64_MAX, 0, 1099511627776}));
  const auto lut = p->to_lut(3);
  // In a table of size 3 the grey nodes are 1 + 3 + 9 = 13 entries apart, with inputs 0, 0.5 and
  // 1.
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_NEAR(lut.data[i * 13][0], float(i) / 2, 1e-4);  // unchanged greys
  // Two of these need far more than the 600 floats given, and the product in the second wraps in
  // 64 bits. 90 x 1 x 1 would need only 270, yet has to leave the colour alone too. The comparison
  // is exact, and entries of 2 would visibly change the colour if applied.
  for (const auto& dims : {DcpProfile::Dims{1099511627776, 30, 1},
                           DcpProfile::Dims{UINT64_MAX, 2, 2}, DcpProfile::Dims{90, 1, 1}}) {
    const auto c = dcp::apply_hsv_table({0.2, 0.4, 0.6}, dims, std::vector<float>(600, 2.0f));
    EXPECT_EQ(c, (std::array<double, 3>{0.2, 0.4, 0.6}));
  }
  // An IFD whose entries run past the end stops quietly.
  std::vector<uint8_t> cut = {'I', 'I', 'R', 'C', 8, 0, 0, 0, 5, 0, 0x14, 0xc6, 2, 0, 1, 0, 0, 0};
  // The directory announces five entries, but the first would occupy bytes 10 to 21 and the file
  // ends after 20, so not even that one is complete.
  cut.resize(20, 0);
  EXPECT_TRUE(DcpProfile::parse(cut).ok());

  TempDir dir;
  // A directory and a missing file must both be reported as Io errors, distinct from the
  // Unsupported kind used for bad contents.
  for (const auto& path : {dir.path(), dir / "missing.dcp"}) {
    auto io = DcpProfile::from_file(path);
    ASSERT_FALSE(io.ok());
    EXPECT_EQ(io.error().kind, CodecError::Kind::Io) << path;
    EXPECT_FALSE(dcp::load_dcp_lut(path).ok());
  }
}

}  // namespace
}  // namespace quenlory
