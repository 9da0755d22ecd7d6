// Per-profile constants and output matrices as pass uniforms.
#include "engine/look.h"

namespace quenlory::look {

// x and w act as switches once this row is in p3: output_switches keeps the look step for x above
// 0.5 and the grey step for w above 0.5. A profile of 8 or more takes row 0.
Vec4 profile_look(uint8_t profile) {
  static constexpr Vec4 kLooks[8] = {
      {1, 1.04f, 1.06f, 0},  // standard
      {1, 0.94f, 0.96f, 0},  // neutral
      {1, 1.12f, 1.22f, 0},  // vivid
      {1, 0.98f, 1.02f, 0},  // portrait
      {1, 1.08f, 1.16f, 0},  // landscape
      {1, 1.10f, 0.92f, 0},  // classic
      {1, 1.12f, 0.0f, 1},   // monochrome
      {0, 1.0f, 1.0f, 0},    // linear
  };
  return kLooks[profile < 8 ? profile : 0];
}

// w stays 0 in each row because output_switches reads w of the first row as the request for linear
// output. A space of 5 or more takes the first matrix.
std::array<Vec4, 3> output_rows(uint8_t space) {
  static constexpr std::array<Vec4, 3> kRows[5] = {
      {{{1.660491f, -0.5876411f, -0.0728499f, 0},
        {-0.1245505f, 1.1328999f, -0.0083494f, 0},
        {-0.0181508f, -0.1005789f, 1.1187297f, 0}}},
      {{{1.343578f, -0.2821797f, -0.0613986f, 0},
        {-0.0652975f, 1.075788f, -0.0104905f, 0},
        {0.0028218f, -0.0195985f, 1.016777f, 0}}},
      {{{1.1628f, -0.12977f, -0.03303f, 0}, {0, 1, 0, 0}, {0, -0.04378f, 1.04378f, 0}}},
      {{{0.753506f, 0.165976f, 0.080518f, 0},
        {0.05817f, 0.875965f, 0.065865f, 0},
        {-0.001966f, 0.003566f, 0.9984f, 0}}},
      {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
  };
  return kRows[space < 5 ? space : 0];
}

PassUniforms output_uniforms(const OutputChoice& c) {
  PassUniforms u;
  const auto rows = output_rows(c.space);
  u.p0 = rows[0];
  u.p1 = rows[1];
  u.p2 = rows[2];
  u.p3 = profile_look(c.profile);
  // Only x is cleared: monochrome keeps w = 1, so the grey step stays in even when the look is not
  // applied here.
  if (!c.look_here) u.p3[0] = 0;
  // A split at 0 is a valid position, so -1 stands for no split.
  u.flags = {c.clip_warning ? 1.0f : 0.0f, c.split ? *c.split : -1.0f, c.linear_hdr ? 1.0f : 0.0f,
             c.look_here && c.dcp_size > 1 ? float(c.dcp_size) : 0.0f};
  return u;
}

PassUniforms raw_look_uniforms(uint8_t profile, uint32_t dcp_size) {
  PassUniforms u;
  u.p0 = {1, 0, 0, 1};  // w = 1: return linear Rec.2020
  u.p1 = {0, 1, 0, 0};
  u.p2 = {0, 0, 1, 0};
  u.p3 = profile_look(profile);
  u.flags = {0, -1, 0, dcp_size >= 2 ? float(dcp_size) : 0.0f};
  return u;
}

// A lattice of size 33 gives flags w = 33, so OUT_NO_LOOK and OUT_NO_GREY are both added whatever
// p3 holds; with w = 0 they follow p3.
std::vector<std::string_view> output_switches(const PassUniforms& u) {
  std::vector<std::string_view> s;
  if (!(u.flags[1] >= 0)) s.push_back("OUT_NO_SPLIT");
  // The DCP lattice stands in for the look and the grey.
  const bool dcp = u.flags[3] > 1.5f;
  if (!dcp) s.push_back("OUT_NO_DCP");
  if (dcp || !(u.p3[0] > 0.5f)) s.push_back("OUT_NO_LOOK");
  if (dcp || !(u.p3[3] > 0.5f)) s.push_back("OUT_NO_GREY");
  if (!(u.flags[0] > 0.5f)) s.push_back("OUT_NO_CLIP");
  // Linear is tested first, so exactly one of the three encodings is named even if the HDR flag is
  // set too.
  if (u.p0[3] > 0.5f)
    s.push_back("OUT_LINEAR");
  else
    s.push_back(u.flags[2] > 0.5f ? "OUT_HDR" : "OUT_ENCODED");
  return s;
}

PassUniforms mask_overlay_uniforms(const std::optional<std::array<float, 3>>& colour,
                                   uint8_t style) {
  const auto c = colour.value_or(kOverlayColour);
  PassUniforms u;
  u.p0 = {c[0], c[1], c[2], float(style)};
  return u;
}

}  // namespace quenlory::look
