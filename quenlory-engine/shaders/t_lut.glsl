// "t_lut": a 3D table of sRGB-encoded Rec.709 colours laid out as a strip of
// n tiles (t_aux1); p0 = (amount, n, contrast, saturation). LUT_ABSENT: no
// table bound; LUT_NO_CONTRAST, LUT_NO_SAT: that slider is 0.
const mat3 TO_709 = transpose(mat3(1.660491, -0.5876411, -0.0728499, -0.1245505, 1.1328999,
                                   -0.0083494, -0.0181508, -0.1005789, 1.1187297));
const mat3 TO_2020 = transpose(mat3(0.6274039, 0.329283, 0.0433131, 0.0690973, 0.9195404,
                                    0.0113623, 0.0163914, 0.0880133, 0.8955953));

vec4 fs_main(VsOut v) {
  vec4 s = texelFetch(t_src, ivec2(v.pos.xy), 0);
#ifdef LUT_ABSENT
  return s;
#else
  if (u.flags.z < 0.5) return s;
  float amt = sat(u.p0.x);
  float n = max(2.0, u.p0.y);
  vec3 ex = enc3(TO_709 * s.rgb);
  vec3 e = sat3(ex);
  float bf = e.b * (n - 1.0);
  float b0 = floor(bf);
  float b1 = min(n - 1.0, b0 + 1.0);
  float bt = bf - b0;
  float rf = (e.r * (n - 1.0) + 0.5) / n;
  float gf = (e.g * (n - 1.0) + 0.5) / n;
  vec3 c0 = textureLod(t_aux1, vec2((b0 + rf) / n, gf), 0.0).rgb;
  vec3 c1 = textureLod(t_aux1, vec2((b1 + rf) / n, gf), 0.0).rgb;
  vec3 c = TO_2020 * dec3(sat3(mix(c0, c1, bt)) + ex - e);
#ifndef LUT_NO_CONTRAST
  float ct = u.p0.z;
  float k = ct > 0.0 ? 1.0 + 0.54 * ct : 1.0 + 0.36 * ct;
  float y = enc1(luma(max(c, vec3(0.0))));
  if (ct != 0.0 && y > 0.0 && y < 1.0) {
    y = y < 0.46 ? 0.46 * pow(y / 0.46, k) : 1.0 - 0.54 * pow((1.0 - y) / 0.54, k);
    c = scale_luma(c, dec1(y));
  }
#endif
#ifndef LUT_NO_SAT
  if (u.p0.w != 0.0) {
    vec3 lab = to_lab(c);
    c = from_lab(vec3(lab.x, (1.0 + u.p0.w) * lab.yz));
  }
#endif
  return vec4(dec3(mix(enc3(s.rgb), enc3(c), amt)), s.a);
#endif
}
