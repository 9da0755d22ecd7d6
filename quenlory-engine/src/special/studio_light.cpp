// The studio light chain: a rough normal map of the subject from depth,
// matte and faces, shaded by a lamp setup with gobo and background darkening.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/chain_helpers.h"
#include "engine/params.h"
#include "engine/shaders.h"
#include "engine/tool_uniforms.h"
#include "special/chain_kit.h"
#include "special/kept_from_maps.h"
#include "special/portrait.h"
#include "special/scissor_pieces.h"
#include "special/studio_areas.h"

namespace quenlory::special {

namespace {
// A lamp colour at unit luma, each channel at most 3.5; black acts as white.
Vec4 unit_lamp(const Vec4& c) {
  const float l = 0.2627f * c[0] + 0.678f * c[1] + 0.0593f * c[2];
  if (!(l > 0.0001f)) return {1, 1, 1, 0};
  return {std::min(c[0] / l, 3.5f), std::min(c[1] / l, 3.5f), std::min(c[2] / l, 3.5f), 0};
}

// wide_blur, or on the reduced road the Gaussian on its own shrunk copy:
// one shrink where wide_blur makes two.
GpuTex wide(const Chain& c, const GpuTex& t, float radius) {
  return c.e.full_size_blurs ? wide_blur(c.e, c.enc, t, radius) : blur_any(c.e, c.enc, t, radius);
}

// The light pass's uniforms and the switches of the chosen setup and gobo.
struct Lamps {
  PassUniforms u;
  std::vector<std::string_view> switches;
  shaders::Variant variant(std::initializer_list<std::string_view> more = {}) const {
    std::vector<std::string_view> all = switches;
    all.insert(all.end(), more);
    return shaders::variant("p_studio_light", shaders::body("p_studio_light"), all);
  }
};

Lamps lamps(const Chain& c, bool matte) {
  const ParamMap& p = c.params();
  const PassUniforms packed = uniforms::pack_tool_uniforms("studio", p, c.w, c.h);
  const float th = params::num(p, "angle", -45) * kDeg;
  Lamps l;
  PassUniforms& u = l.u;
  u = sized(c.w, c.h);
  u.p0 = {c.a, params::pct(p, "background"),
          params::choice(p, "setup", {"soft", "rim", "split", "top", "two color"}, 0),
          params::choice(p, "gobo", {"none", "window", "blinds", "leaves"}, 0)};
  u.p1 = unit_lamp(packed.p1);
  u.p2 = unit_lamp(packed.p2);
  u.p3 = {std::sin(th), -std::cos(th), 0, 0};
  u.flags[2] = matte ? 1.0f : 0.0f;
  // Only the chosen setup's and gobo's code is compiled in.
  static constexpr std::string_view kSetups[] = {"", "STUDIO_RIM", "STUDIO_SPLIT", "STUDIO_TOP",
                                                 "STUDIO_TWO"};
  static constexpr std::string_view kGobos[] = {"", "GOBO_WINDOW", "GOBO_BLINDS", "GOBO_LEAVES"};
  const auto pick = [&](float index, std::span<const std::string_view> names) {
    const size_t i = size_t(std::clamp(index, 0.0f, float(names.size() - 1)));
    if (!names[i].empty()) l.switches.push_back(names[i]);
  };
  pick(u.p0[2], kSetups);
  pick(u.p0[3], kGobos);
  return l;
}

// The faces' uniforms for the face pass, and where each changes the normals.
struct Faces {
  std::vector<PassUniforms> u;
  std::vector<gpu::PixelRect> areas;
};

Faces faces_of(const Chain& c) {
  const uint32_t W = c.w, H = c.h, W2 = W - W / 2, H2 = H - H / 2;
  Faces out;
  for (const auto& face : c.in.faces) {
    if (out.u.size() >= 6) break;
    const auto g = face_geom(face, W, H);
    if (!g) continue;
    auto px = [&](size_t i) { return std::array<float, 2>{face[i][0] * W, face[i][1] * H}; };
    auto mid = [&](size_t a, size_t b) {
      return std::array<float, 2>{(px(a)[0] + px(b)[0]) / 2, (px(a)[1] + px(b)[1]) / 2};
    };
    PassUniforms& fu = out.u.emplace_back(sized(W, H));
    fu.p0 = {g->centre[0], g->centre[1], g->axis[0], g->axis[1]};
    fu.p1 = {0.5f * g->width, 0.55f * g->height, 0, 0};
    fu.p2 = {px(168)[0], px(168)[1], px(1)[0], px(1)[1]};
    fu.p3 = {mid(33, 133)[0], mid(33, 133)[1], mid(362, 263)[0], mid(362, 263)[1]};
    const float kx = float(W2) / float(W), ky = float(H2) / float(H);
    const float reach = 1.02f * std::max(fu.p1[0], fu.p1[1]) * std::max(kx, ky);
    out.areas.push_back(disc_area(g->centre[0] * kx, g->centre[1] * ky, reach, W2, H2));
  }
  return out;
}

// Everything but the maps that the normals are made from, as bytes.
std::vector<uint8_t> normals_key(const Chain& c, bool matte, bool depth, const Faces& faces) {
  const uint32_t head[] = {c.w, c.h, matte, depth, c.e.full_size_blurs};
  std::vector<uint8_t> key(sizeof head + faces.u.size() * sizeof(PassUniforms));
  std::memcpy(key.data(), head, sizeof head);
  if (!faces.u.empty())
    std::memcpy(key.data() + sizeof head, faces.u.data(), faces.u.size() * sizeof(PassUniforms));
  return key;
}

// The normals of the subject at half size: depth relative to the subject's,
// filled and blurred, the matte's blurs and each face's relief. With lit,
// only where the light pass reads them.
GpuTex normals(Chain& c, const GpuTex* M, const GpuTex* D, const std::vector<gpu::PixelRect>* lit,
               const Faces& faces, bool everywhere) {
  const uint32_t W = c.w, H = c.h, W2 = W - W / 2, H2 = H - H / 2;
  const float L = c.L;
  PassUniforms ou = sized(W2, H2);
  ou.flags[2] = M ? 1.0f : 0.0f;
  ou.flags[3] = D ? 1.0f : 0.0f;
  // The subject's depth statistics are read back once per pair of maps (the
  // everywhere road, and a failed read, have the pass make them).
  std::optional<GpuTex> ST;
  std::optional<std::array<float, 2>> stats;
  if (M && D && !everywhere) stats = subject_depth_values(c.e, c.enc, *D, *M);
  if (stats) {
    ou.p0 = {(*stats)[0], (*stats)[1], 0, 0};
    ou.flags[1] = 1;
  } else if (M && D) {
    ST = subject_depth(c.e, c.enc, *D, *M);
  }
  GpuTex R = c.draw("p_studio_only", W2, H2, D ? *D : c.src, M, ST ? &*ST : nullptr, nullptr, ou);
  c.give(ST);
  // The filled depth is only read blurred: it is filled while shrinking.
  GpuTex around = wide(c, R, 0.03f * L);
  const BlurStep fill{"p_fill", "p_fill_down", shaders::body("p_fill"), "FILL_DOWN", &around};
  // The light pass reads the normals at uv and clamped to [mg, 1 - mg], the
  // shape pass the filled depth a step from them.
  std::vector<gpu::PixelRect> normals_read, depth_read;
  if (lit) {
    const float mx = 0.03f * L / float(W), my = 0.03f * L / float(H);
    for (const gpu::PixelRect& r : *lit) normals_read.push_back(read_area(r, W, H, mx, my, W2, H2));
    normals_read = merged(std::move(normals_read));
    const uint32_t step = uint32_t(std::ceil(0.007f * L * float(W2) / float(W))) + 2;
    for (const gpu::PixelRect& r : normals_read)
      depth_read.push_back({r.x > step ? r.x - step : 0, r.y > step ? r.y - step : 0,
                            r.width + 2 * step, r.height + 2 * step});
  }
  const float fill_radius = std::max(0.014f * L * float(W2) / float(W), 0.5f);
  GpuTex F = lit ? step_wide_blur_near(c.e, c.enc, R, fill, fill_radius, depth_read)
                 : step_wide_blur(c.e, c.enc, R, fill, fill_radius);
  c.give(std::move(around));
  c.give(std::move(R));

  std::optional<GpuTex> M1, M2;
  if (M) {
    const float mw = float(M->width) / float(W);
    M1 = wide(c, *M, std::max(0.0175f * L * mw, 0.5f));
    M2 = wide(c, *M, std::max(0.05f * L * mw, 0.5f));
  }
  PassUniforms su = sized(W, H);
  su.p0 = {0.85f * L, 0.05f * L, 0.007f * L, M ? 1.0f : 0.0f};

  GpuTex N = c.e.acquire_target(W2, H2, kF16);
  {
    const std::string_view shape = shaders::body("p_studio_shape");
    const GpuTex *m1 = M1 ? &*M1 : nullptr, *m2 = M2 ? &*M2 : nullptr;
    if (!lit) {
      c.e.run_pass(c.enc, "p_studio_shape", shape, N, F, m1, m2, nullptr, su);
    } else {
      std::vector<ScissorPiece> pieces;
      for (const gpu::PixelRect& r : normals_read) pieces.push_back({"p_studio_shape", shape, r});
      draw_pieces(c.e, c.enc, pieces, N, F, m1, m2, nullptr, su);
    }
  }
  c.give(std::move(F));
  c.give(M1);
  c.give(M2);

  // Faces apart are drawn in one pass, faces that overlap one after another.
  LocalTurns turns(c.e, c.enc, N);
  const std::string_view face_body = shaders::body("p_studio_face");
  if (lit && merged(faces.areas).size() == faces.areas.size()) {
    if (!faces.u.empty()) {
      std::vector<ScissorPiece> pieces;
      for (size_t i = 0; i < faces.u.size(); ++i)
        pieces.push_back({"p_studio_face", face_body, faces.areas[i], &faces.u[i]});
      turns.pass_drawn(
          [&](const GpuTex& target, const GpuTex& from) {
            draw_pieces(c.e, c.enc, pieces, target, from, nullptr, nullptr, nullptr, faces.u[0]);
          },
          bounding_box(faces.areas));
    }
  } else {
    for (size_t i = 0; i < faces.u.size(); ++i)
      turns.pass("p_studio_face", face_body, nullptr, nullptr, nullptr, faces.u[i], faces.areas[i]);
  }
  if (std::optional<GpuTex> faced = turns.take()) {
    c.give(std::move(N));
    N = std::move(*faced);
  }

  return N;
}

}  // namespace

GpuTex run_studio(Chain& c, const GpuTex* M, const GpuTex* D, bool everywhere) {
  const uint32_t W = c.w, H = c.h;
  const float L = c.L;

  // Where the matte is 0 the lamps change nothing: the normals and the
  // lamps are worked out only near it, when that spares enough.
  std::optional<std::vector<gpu::PixelRect>> lit;
  if (M && !everywhere) lit = matte_areas(c.e, c.enc, *M, W, H);
  if (lit) {
    uint64_t covered = 0;
    for (const gpu::PixelRect& r : *lit) covered += uint64_t(r.width) * r.height;
    if (covered * 5 > uint64_t(W) * H * 4) lit.reset();
  }
  const Lamps l = lamps(c, M != nullptr);
  const shaders::Variant bare = l.variant({"STUDIO_BARE"});
  // Taken first, so that no pass of the chain reads it before the light
  // pass writes it.
  GpuTex out = c.e.acquire_target(W, H, kF16);
  if (lit && lit->empty()) {
    c.last_into(out, bare, c.src, nullptr, nullptr, nullptr, l.u);
    return out;
  }

  // The normals read the maps, the size and the faces alone: a drag of the
  // sliders takes them from the render before.
  const Faces faces = faces_of(c);
  std::vector<uint8_t> key;
  std::optional<GpuTex> kept;
  if (!everywhere) {
    key = normals_key(c, M != nullptr, D != nullptr, faces);
    kept = kept_from_maps(c.e, {M, D}, key);
  }
  GpuTex N = kept ? std::move(*kept) : normals(c, M, D, lit ? &*lit : nullptr, faces, everywhere);

  std::optional<GpuTex> BG;
  if (M) {
    // Read only where the lamps are worked out.
    GpuTex Pb =
        lit ? step_wide_blur_near(c.e, c.enc, c.src, premul_step(c, *M, 1), 0.012f * L, *lit)
            : premul_wide_blur(c, *M, 1, 0.012f * L);
    BG = c.draw("p_unpremul", Pb.width, Pb.height, Pb, nullptr, nullptr, nullptr,
                sized(Pb.width, Pb.height));
    c.give(std::move(Pb));
  }

  const shaders::Variant v = l.variant();
  const GpuTex* bg = BG ? &*BG : nullptr;
  if (!lit) {
    c.last_into(out, v, c.src, &N, bg, M, l.u);
  } else {
    // The bare pieces read nothing but the picture.
    std::vector<ScissorPiece> pieces;
    for (const gpu::PixelRect& r : *lit) pieces.push_back({v.pass, v.text, r});
    for (const gpu::PixelRect& r : outside(*lit, W, H)) pieces.push_back({bare.pass, bare.text, r});
    c.last_pieces(out, pieces, c.src, &N, bg, M, l.u);
  }
  if (!everywhere && !kept)
    keep_from_maps(c.e, {M, D}, std::move(key), std::move(N));
  else if (everywhere)
    c.give(std::move(N));
  c.give(BG);
  return out;
}

}  // namespace quenlory::special
