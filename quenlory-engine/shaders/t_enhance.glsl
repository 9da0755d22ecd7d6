// "t_enhance": one-slider exposure, contrast, vibrance and sky from the
// picture's luminance quantiles (t_aux3), its smoothed luminance (t_aux2) and
// the sky map (t_aux1); p0.xy = (amount, sky). ENHANCE_NO_SKY: sky 0.
float elum(vec3 c) { return enc1(luma(max(c, vec3(0.0)))); }

vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  if (u.flags.w < 0.5 || u.flags.y < 0.5) return s;
  float amt = u.p0.x, sky = u.p0.y;
  vec3 c = s.rgb;
  float l = elum(c);
  float b = texture(t_aux2, v.uv).r;
  vec3 st = textureLod(t_aux3, vec2(0.5), 0.0).rgb;
  float ev0 = clamp(0.45 * log2(0.17 / max(st.y, 0.002)), -0.8, 1.2);
  float kk = clamp(1.2 * (0.75 - (enc1(st.z) - enc1(st.x))), 0.0, 0.5);
  float ev = ev0 > 0.0 ? ev0 * (1.0 - 0.8 * smoothstep(0.55, 1.0, b)) : ev0;
  ev += 0.7 * (1.0 - smoothstep(0.08, 0.5, b)) * smoothstep(-0.02, 0.1, b + 0.02);
  ev -= 0.22 * smoothstep(0.8, 1.05, b);
  c *= exp2(amt * ev);
  float n = elum(c) + 0.35 * amt * (l - b);
  float kx = 1.0 + 0.9 * kk * amt;
  if (n > 0.0 && n < 1.0 && kk * amt != 0.0)
    n = n < 0.46 ? 0.46 * pow(n / 0.46, kx) : 1.0 - 0.54 * pow((1.0 - n) / 0.54, kx);
  c = scale_luma(c, dec1(n));
  vec3 lab = to_lab(c);
  float cr = length(lab.yz);
  float h = cr > 1e-6 ? atan(lab.z, lab.y) : 0.0;
  float hq = (h - 0.95) / 0.38;
  float skin = exp(-hq * hq);
  lab.yz *= 1.0 + 0.35 * amt * (1.0 - smoothstep(0.02, 0.24, cr)) * (1.0 - 0.6 * skin);
#ifdef ENHANCE_NO_SKY
  float y = lab.x;
  vec2 ab = lab.yz;
#else
  float mask = u.flags.z > 0.5 ? texture(t_aux1, v.uv).r
                               : smoothstep(0.0, 0.12, c.b - c.r) * (1.0 - smoothstep(0.3, 0.75, v.uv.y));
  float blue = smoothstep(0.015, 0.085, -lab.z) * (1.0 - smoothstep(0.04, 0.12, lab.y));
  float y = lab.x * (1.0 - 0.13 * sky * mask * blue) + sky * mask * (l - b) * mix(0.9, 0.35, blue);
  vec2 ab = lab.yz * (1.0 + 0.4 * sky * mask * blue * (1.0 - smoothstep(0.1, 0.24, length(lab.yz))));
#endif
  return vec4(from_lab(vec3(max(y, 0.0), ab)), s.a);
}
