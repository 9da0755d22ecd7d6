// "p_gather": the bokeh gathered over 160 golden-angle taps of the sharp
// background (t_src) by the blurred circle of confusion (aux1); p0 =
// (largest radius in reduced pixels, highlight boost, shape).
float shape_factor(float a, int shape) {
  if (shape != 1 && shape != 2) return 1.0;
  float n = shape == 1 ? 6.0 : 8.0;
  float s = 2.0 * PI / n;
  return cos(s / 2.0) / cos(a - s * floor(a / s) - s / 2.0);
}

vec4 fs_main(VsOut v) {
  float Rp = texture(t_aux1, v.uv).r * u.p0.x;
  vec3 c0 = texture(t_src, v.uv).rgb;
  if (Rp < 0.6) return vec4(c0, 1.0);
  int shape = int(round(u.p0.z));
  vec3 sum = vec3(0.0);
  float ws = 0.0;
  for (int i = 0; i < 160; ++i) {
    float a = 2.39996323 * float(i);
    float r = sqrt((float(i) + 0.5) / 160.0);
    float q = r * shape_factor(mod(a, 2.0 * PI), shape) * Rp;
    vec2 t = v.uv + vec2(cos(a), sin(a)) * q * u.size.zw;
    vec3 c = textureLod(t_src, t, 0.0).rgb;
    float own = textureLod(t_aux1, t, 0.0).r * u.p0.x;
    float w = smoothstep(-1.5, 0.5, own - 0.75 * q);
    float l = luma(max(c, vec3(0.0)));
    w *= 1.0 + u.p0.y * smoothstep(0.55, 1.1, l) * (6.0 + 10.0 * min(l, 4.0));
    if (shape == 3) w *= mix(0.12, 1.0, smoothstep(0.55, 0.8, r));
    sum += w * c;
    ws += w;
  }
  return ws > 0.001 ? vec4(sum / ws, 1.0) : vec4(c0, 1.0);
}
