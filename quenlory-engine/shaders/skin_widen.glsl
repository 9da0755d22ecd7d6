// "skin_widen": the maximum over the centre and three rings of 12 samples
// out to p0.x pixels (size = working picture): a dilation. SKIN_WIDEN_BOTH
// dilates r out to p0.x and g out to p0.y. SKIN_WIDEN_NEAR: only the centre
// where the value of "mask_near" (aux1, blocks of p1.x pixels, channel p1.y)
// is at or below p1.z: the source is 0 all around there.
// The directions of ring j, sample i, folded at compile time.
#define D(j, i) vec2(cos(radians((float(i) + float(j) / 2.0) * 30.0)), \
                     sin(radians((float(i) + float(j) / 2.0) * 30.0)))
const vec2 kDir[36] = vec2[36](D(1, 0), D(1, 1), D(1, 2), D(1, 3), D(1, 4), D(1, 5), D(1, 6), D(1, 7), D(1, 8), D(1, 9), D(1, 10), D(1, 11), D(2, 0), D(2, 1), D(2, 2), D(2, 3), D(2, 4), D(2, 5), D(2, 6), D(2, 7), D(2, 8), D(2, 9), D(2, 10), D(2, 11), D(3, 0), D(3, 1), D(3, 2), D(3, 3), D(3, 4), D(3, 5), D(3, 6), D(3, 7), D(3, 8), D(3, 9), D(3, 10), D(3, 11));

vec4 widen(vec2 uv, float radius) {
  vec4 m = texture(t_src, uv);
  int n = 36;
#ifdef SKIN_WIDEN_NEAR
  if (texelFetch(t_aux1, ivec2(uv * u.size.xy) / int(u.p1.x), 0)[int(u.p1.y)] <= u.p1.z) n = 0;
#endif
  for (int k = 0; k < n; ++k) {
    int j = k / 12 + 1;
    m = max(m, texture(t_src, uv + kDir[k] * radius * float(j) / 3.0 * u.size.zw));
  }
  return m;
}

vec4 fs_main(VsOut v) {
#ifdef SKIN_WIDEN_BOTH
  return vec4(widen(v.uv, u.p0.x).r, widen(v.uv, u.p0.y).g, 0.0, 1.0);
#else
  return widen(v.uv, u.p0.x);
#endif
}
