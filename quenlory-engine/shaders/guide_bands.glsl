// "guide_bands": for each tile, whether a tile of "guide_tiles" (t_src)
// where the map varies lies within p0.x, p0.y, p0.z and p0.w tiles of it
// (one reach a channel, p0.x the largest).
vec4 fs_main(VsOut v) {
  ivec2 t = ivec2(v.pos.xy);
  ivec2 hi = textureSize(t_src, 0) - 1;
  int reach = int(u.p0.x);
  vec4 near = vec4(0.0);
  for (int dy = -reach; dy <= reach; ++dy)
    for (int dx = -reach; dx <= reach; ++dx) {
      ivec2 q = t + ivec2(dx, dy);
      if (any(lessThan(q, ivec2(0))) || any(greaterThan(q, hi))) continue;
      float d = float(max(abs(dx), abs(dy)));
      if (texelFetch(t_src, q, 0).r > 0.5) near = max(near, vec4(lessThanEqual(vec4(d), u.p0)));
    }
  return near;
}
