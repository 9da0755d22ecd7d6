// "dh_dark": the dark channel relative to the haze colour (aux1) over 5 x 5
// taps spread by p0.x pixels.
vec4 fs_main(VsOut v) {
  vec3 a = max(texture(t_aux1, vec2(0.5)).rgb, vec3(0.05));
  float d = 1e30;
  for (int j = -2; j <= 2; ++j)
    for (int i = -2; i <= 2; ++i) {
      vec3 t = textureLod(t_src, v.uv + vec2(i, j) * u.p0.x * u.size.zw, 0.0).rgb / a;
      d = min(d, min(t.r, min(t.g, t.b)));
    }
  return vec4(vec3(d), 1.0);
}
