// "t_color": vibrance, saturation and cast removal in Lab. p0.xyz = (vibrance,
// saturation, cast); t_aux1 = the picture's mean Lab in one texel (flags.z).
// COLOR_NO_CAST: no mean bound; COLOR_NO_VIB: vibrance 0.
float soft_ceiling(float t, float c) {
  if (t > 0.17 && t > c) return max(c, 0.17 + 0.13 * (1.0 - exp(-(t - 0.17) / 0.13)));
  return t;
}

vec4 fs_main(VsOut v) {
  vec4 s = texelFetch(t_src, ivec2(v.pos.xy), 0);
  vec3 lab = to_lab(max(s.rgb, vec3(0.0)));
#ifndef COLOR_NO_CAST
  vec3 mean = textureLod(t_aux1, vec2(0.5), 0.0).rgb;
  if (u.flags.z > 0.5) lab.yz -= mean.yz * u.p0.z * smoothstep(0.0, 0.25, lab.x);
#endif
  float c = length(lab.yz);
#ifdef COLOR_NO_VIB
  float vib = 0.0;
#else
  float hue = c > 0.0 ? atan(lab.z, lab.y) : 0.0;
  float hq = (hue - 0.95) / 0.45;
  float skin = exp(-hq * hq);
  float q = u.p0.x >= 0.0 ? 1.0 : 0.0;
  float vib = u.p0.x * (1.0 - smoothstep(0.02, 0.24, c)) * (1.0 - 0.8 * skin * q);
#endif
  float t = soft_ceiling(c * max(0.0, 1.0 + u.p0.y) * max(0.0, 1.0 + vib), c);
  if (c > 1e-6) lab.yz *= t / c;
  return vec4(max(from_lab(lab), vec3(0.0)), s.a);
}
