// "skin_widen": the maximum over the centre and three rings of 12 samples
// out to p0.x pixels (size = working picture): a dilation. SKIN_WIDEN_BOTH
// dilates r out to p0.x and g out to p0.y.
vec4 widen(vec2 uv, float radius) {
  vec4 m = texture(t_src, uv);
  for (int j = 1; j <= 3; ++j)
    for (int i = 0; i < 12; ++i) {
      float a = radians((float(i) + float(j) / 2.0) * 30.0);
      m = max(m, texture(t_src, uv + vec2(cos(a), sin(a)) * radius * float(j) / 3.0 * u.size.zw));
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
