// "skin_widen": the maximum over the centre and three rings of 12 samples
// out to p0.x pixels (size = working picture): a dilation. SKIN_WIDEN_BOTH
// dilates r out to p0.x and g out to p0.y; SKIN_WIDEN_APART the same of
// t_src's r and aux2's r, each scale's spots as "skin_spot" SKIN_SPOT_APART
// makes them. SKIN_WIDEN_NEAR: only the centre
// where the value of "mask_near" (aux1, blocks of p1.x pixels, channel p1.y)
// is at or below p1.z: the source is 0 all around there.
// The directions of ring j, sample i, folded at compile time.
#define D(j, i) vec2(cos(radians((float(i) + float(j) / 2.0) * 30.0)), \
                     sin(radians((float(i) + float(j) / 2.0) * 30.0)))

vec4 widen(sampler2D from, vec2 uv, float radius) {
  vec4 m = texture(from, uv);
#ifdef SKIN_WIDEN_NEAR
  if (texelFetch(t_aux1, ivec2(uv * u.size.xy) / int(u.p1.x), 0)[int(u.p1.y)] <= u.p1.z) return m;
#endif
  // Written out, each direction a constant: a constant array read by a
  // loop index costs more than the samples.
#define W1(j, i) m = max(m, texture(from, uv + D(j, i) * radius * float(j) / 3.0 * u.size.zw))
#define W(j) W1(j, 0); W1(j, 1); W1(j, 2); W1(j, 3); W1(j, 4); W1(j, 5); W1(j, 6); W1(j, 7); W1(j, 8); W1(j, 9); W1(j, 10); W1(j, 11)
  W(1);
  W(2);
  W(3);
  return m;
}

vec4 fs_main(VsOut v) {
#if defined(SKIN_WIDEN_APART)
  return vec4(widen(t_src, v.uv, u.p0.x).r, widen(t_aux2, v.uv, u.p0.y).r, 0.0, 1.0);
#elif defined(SKIN_WIDEN_BOTH)
  return vec4(widen(t_src, v.uv, u.p0.x).r, widen(t_src, v.uv, u.p0.y).g, 0.0, 1.0);
#else
  return widen(t_src, v.uv, u.p0.x);
#endif
}
