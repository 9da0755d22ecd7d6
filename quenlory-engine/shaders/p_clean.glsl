// "p_clean": the gathered bokeh (t_src) smoothed over 12 taps, with the
// circle of confusion (aux1) in alpha.
vec4 fs_main(VsOut v) {
  float coc = texture(t_aux1, v.uv).r;
  float r = 0.085 * coc * u.p0.x;
  vec3 sum = 1.5 * texture(t_src, v.uv).rgb;
  float w = 1.5;
  for (int i = 0; i < 12; ++i) {
    float a = 2.39996323 * float(i);
    float d = sqrt((float(i) + 0.8) / 12.0) * 1.5 * r;
    sum += textureLod(t_src, v.uv + vec2(cos(a), sin(a)) * d * u.size.zw, 0.0).rgb;
    w += 1.0;
  }
  return vec4(sum / w, coc);
}
