// "p_clean": the gathered bokeh (t_src) smoothed over 12 taps, with the
// circle of confusion (aux1) in alpha.
// CLEAN_GRID: the bokeh's grid is coarser than the map's reduced pixels
// (u.size): its uv maps to p2.xy uv + p2.zw of theirs.
vec4 fs_main(VsOut v) {
#ifdef CLEAN_GRID
  float coc = texture(t_aux1, v.uv * u.p2.xy + u.p2.zw).r;
  vec2 px = u.size.zw / u.p2.xy;
#else
  float coc = texture(t_aux1, v.uv).r;
  vec2 px = u.size.zw;
#endif
  float r = 0.085 * coc * u.p0.x;
  vec3 sum = 1.5 * texture(t_src, v.uv).rgb;
  float w = 1.5;
  for (int i = 0; i < 12; ++i) {
    float a = 2.39996323 * float(i);
    float d = sqrt((float(i) + 0.8) / 12.0) * 1.5 * r;
    sum += textureLod(t_src, v.uv + vec2(cos(a), sin(a)) * d * px, 0.0).rgb;
    w += 1.0;
  }
  return vec4(sum / w, coc);
}
