// "skin_widen": the maximum over the centre and three rings of 12 samples
// out to p0.x pixels (size = working picture): a dilation.
vec4 fs_main(VsOut v) {
  vec4 m = texture(t_src, v.uv);
  for (int j = 1; j <= 3; ++j)
    for (int i = 0; i < 12; ++i) {
      float a = radians((float(i) + float(j) / 2.0) * 30.0);
      m = max(m, texture(t_src, v.uv + vec2(cos(a), sin(a)) * u.p0.x * float(j) / 3.0 * u.size.zw));
    }
  return m;
}
