// "lf_range": the lowest and highest value over 9 taps along p0.xy (uv
// units); with p0.z the source's encoded luma, else its (low, high) pair.
// LF_LUMA and LF_PAIRS compile in one of the two, so the other's code never
// runs.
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
