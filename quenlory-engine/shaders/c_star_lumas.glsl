// "c_star_lumas": the picture's linear lumas (t_src, u.size its size), four
// a texel: texel (x, y) holds the pixels (2x, 2y), (2x + 1, 2y), (2x, 2y + 1)
// and (2x + 1, 2y + 1) of the picture moved by p0.x pixels (even) each way,
// the edge pixels repeating outside it. The four are gathered a channel at
// a time, the sampler clamping them to the edge.
vec4 fs_main(VsOut v) {
  vec2 g = (vec2(ivec2(v.pos.xy) * 2 - int(u.p0.x)) + 1.0) * u.size.zw;
  vec4 r = textureGather(t_src, g, 0), gg = textureGather(t_src, g, 1);
  vec4 b = textureGather(t_src, g, 2);
  // Gather order: (x0, y1), (x1, y1), (x1, y0), (x0, y0).
  return vec4(luma(vec3(r.w, gg.w, b.w)), luma(vec3(r.z, gg.z, b.z)), luma(vec3(r.x, gg.x, b.x)),
              luma(vec3(r.y, gg.y, b.y)));
}
