// "c_star_lumas": the picture's linear lumas (t_src, u.size its size), four
// a texel: texel (x, y) holds the pixels (2x, 2y), (2x + 1, 2y), (2x, 2y + 1)
// and (2x + 1, 2y + 1) of the picture moved by p0.x pixels (even) each way,
// the edge pixels repeating outside it.
float luma_at(ivec2 q, ivec2 hi) { return luma(texelFetch(t_src, clamp(q, ivec2(0), hi), 0).rgb); }

vec4 fs_main(VsOut v) {
  ivec2 hi = ivec2(u.size.xy) - 1;
  ivec2 q = ivec2(v.pos.xy) * 2 - int(u.p0.x);
  return vec4(luma_at(q, hi), luma_at(q + ivec2(1, 0), hi), luma_at(q + ivec2(0, 1), hi),
              luma_at(q + ivec2(1, 1), hi));
}
