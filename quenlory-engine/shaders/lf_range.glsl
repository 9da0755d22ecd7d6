// "lf_range": the lowest and highest value over 9 taps along p0.xy (uv
// units); with p0.z the source's encoded luma, else its (low, high) pair.
vec4 fs_main(VsOut v) {
  float lo = 1e30, hi = -1e30;
  for (int i = -4; i <= 4; ++i) {
    vec4 t = textureLod(t_src, v.uv + u.p0.xy * float(i), 0.0);
    vec2 x = t.rg;
    if (u.p0.z > 0.5) x = vec2(enc1(luma(max(t.rgb, vec3(0.0)))));
    lo = min(lo, x.x);
    hi = max(hi, x.y);
  }
  return vec4(lo, hi, 0.0, 1.0);
}
