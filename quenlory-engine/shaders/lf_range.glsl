// "lf_range": the lowest and highest value over 9 taps along p0.xy (uv
// units); with p0.z the source's encoded luma, else its (low, high) pair.
// LF_LUMA and LF_PAIRS compile in one of the two, so the other's code never
// runs. LF_TAPS with one of them: the taps along the axis of p0 at the
// rising whole texel offsets LF_OFF (9 of them; from LF_FIRST, the first,
// over LF_SPAN texels) plus the fractions p1.xyzw, p2.xyzw, p3.x of a
// texel, each tap the mix of its two texels as the filtered read mixes
// them, and every texel read once.
#ifdef LF_TAPS
vec4 fs_main(VsOut v) {
  ivec2 hi = textureSize(t_src, 0) - 1;
  ivec2 p = clamp(ivec2(v.pos.xy), ivec2(0), hi);
  ivec2 ax = u.p0.x != 0.0 ? ivec2(1, 0) : ivec2(0, 1);
  const int off[9] = int[9](LF_OFF);
  float frac[9] = float[9](u.p1.x, u.p1.y, u.p1.z, u.p1.w, u.p2.x, u.p2.y, u.p2.z, u.p2.w, u.p3.x);
  vec4 t[LF_SPAN];
  for (int k = 0; k < LF_SPAN; ++k)
    t[k] = texelFetch(t_src, clamp(p + ax * (LF_FIRST + k), ivec2(0), hi), 0);
  float lo = 1e30, top = -1e30;
  for (int i = 0; i < 9; ++i) {
    int k = off[i] - LF_FIRST;
    vec4 x = mix(t[k], t[k + 1], frac[i]);
#ifdef LF_LUMA
    float l = luma(max(x.rgb, vec3(0.0)));
    lo = min(lo, l);
    top = max(top, l);
#else
    lo = min(lo, x.x);
    top = max(top, x.y);
#endif
  }
#ifdef LF_LUMA
  return vec4(enc1(lo), enc1(top), 0.0, 1.0);
#else
  return vec4(lo, top, 0.0, 1.0);
#endif
}
#else
vec4 fs_main(VsOut v) {
#if defined(LF_LUMA)
  const bool lum = true;
#elif defined(LF_PAIRS)
  const bool lum = false;
#else
  bool lum = u.p0.z > 0.5;
#endif
  float lo = 1e30, hi = -1e30;
  if (lum) {
    // The encoding only rises: the luma's range, encoded at its ends.
    for (int i = -4; i <= 4; ++i) {
      float l = luma(max(textureLod(t_src, v.uv + u.p0.xy * float(i), 0.0).rgb, vec3(0.0)));
      lo = min(lo, l);
      hi = max(hi, l);
    }
    return vec4(enc1(lo), enc1(hi), 0.0, 1.0);
  }
  for (int i = -4; i <= 4; ++i) {
    vec2 x = textureLod(t_src, v.uv + u.p0.xy * float(i), 0.0).rg;
    lo = min(lo, x.x);
    hi = max(hi, x.y);
  }
  return vec4(lo, hi, 0.0, 1.0);
}
#endif
