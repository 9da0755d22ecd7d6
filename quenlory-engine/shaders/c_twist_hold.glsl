// "c_twist_hold": one texel a block of 16 x 16 pixels of the picture, 1
// where every pixel within p0.x pixels of the block keeps its subject
// (t_src, read at the pixel's centre) whole, so that no pixel the last twist
// pass turns reads the first pass there; p0.yz = the picture's size. Green
// is 1 where every such pixel reads the map at 0.3 or below, which keeps
// none of the picture.
vec4 fs_main(VsOut v) {
  ivec2 n = textureSize(t_src, 0);
  vec2 pic = u.p0.yz;
  vec2 b = floor(v.pos.xy) * 16.0;
  vec2 lo = clamp(b - u.p0.x, vec2(0.0), pic - 1.0);
  vec2 hi = clamp(b + 15.0 + u.p0.x, vec2(0.0), pic - 1.0);
  // The texels a bilinear read at those pixels' centres can touch; above
  // 0.71 each, every such read keeps the subject whole.
  ivec2 t0 = clamp(ivec2(floor((lo + 0.5) / pic * vec2(n) - 0.5)), ivec2(0), n - 1);
  ivec2 t1 = clamp(ivec2(floor((hi + 0.5) / pic * vec2(n) - 0.5)) + 1, ivec2(0), n - 1);
  // Four texels a read, from the corner they share; past the last row or
  // column a read looks at one more, which only holds or clears fewer
  // blocks. Below 0.29 each, a read lies below 0.3 past any rounding.
  vec2 texel = 1.0 / vec2(n);
  bool whole = true, clear = true;
  for (int y = t0.y; y <= t1.y && (whole || clear); y += 2)
    for (int x = t0.x; x <= t1.x; x += 2) {
      vec4 g = textureGather(t_src, vec2(x + 1, y + 1) * texel, 0);
      whole = whole && min(min(g.x, g.y), min(g.z, g.w)) >= 0.71;
      clear = clear && max(max(g.x, g.y), max(g.z, g.w)) < 0.29;
    }
  return whole ? vec4(1.0, 0.0, 1.0, 1.0) : vec4(0.0, clear ? 1.0 : 0.0, 0.0, 1.0);
}
