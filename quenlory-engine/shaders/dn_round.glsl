// "dn_round": one edge-stopping round over 5 x 5 Lab taps spread by p0.x
// pixels; p0 = (step, luma, chroma, round weight). The colour weight falls
// with the luminance difference too. DN_WHOLE: the step is a whole number of
// texels, so every tap is a texel, read directly and clamped to the edge as
// the sampler does.
vec4 fs_main(VsOut v) {
#ifdef DN_WHOLE
  ivec2 hi = textureSize(t_src, 0) - 1;
  ivec2 p = clamp(ivec2(v.uv * vec2(hi + 1)), ivec2(0), hi);
  int st = int(u.p0.x + 0.5);
  vec4 s = texelFetch(t_src, p, 0);
#else
  vec4 s = texture(t_src, v.uv);
#endif
  float sl = max((0.02 + 0.14 * pow(max(u.p0.y, 0.0), 1.2)) * u.p0.w, 1e-4);
  float sc = max((0.014 + 0.065 * u.p0.z) * u.p0.w, 1e-4);
  float ls = 0.0, lw = 0.0, cw = 0.0;
  vec2 cs = vec2(0.0);
  for (int j = -2; j <= 2; ++j)
    for (int i = -2; i <= 2; ++i) {
#ifdef DN_WHOLE
      vec3 t = texelFetch(t_src, clamp(p + ivec2(i, j) * st, ivec2(0), hi), 0).xyz;
#else
      vec3 t = textureLod(t_src, v.uv + vec2(i, j) * u.p0.x * u.size.zw, 0.0).xyz;
#endif
      float g = exp(-float(i * i + j * j) / 4.0);
      float dl = t.x - s.x;
      vec2 dc = t.yz - s.yz;
      float wl = g * exp(-dl * dl / (sl * sl));
      float wc = g * exp(-40.0 * dl * dl - dot(dc, dc) / (sc * sc));
      ls += wl * t.x;
      lw += wl;
      cs += wc * t.yz;
      cw += wc;
    }
  float L = u.p0.y > 0.0 ? ls / max(lw, 1e-20) : s.x;
  vec2 ab = u.p0.z > 0.0 ? cs / max(cw, 1e-20) : s.yz;
  return vec4(L, ab, s.a);
}
