// "sm_bands": up to three guided smoothings applied to the picture (t_src) at
// once, each from its blurred coefficients in t_aux1 ... t_aux3, into r, g
// and b. BAND1_PAIRS ... BAND3_PAIRS: that band's coefficients are kept in
// pairs side by side at half width, else (a, b) in xy sampled by uv.
#ifdef BAND1_PAIRS
const bool kPairs1 = true;
#else
const bool kPairs1 = false;
#endif
#ifdef BAND2_PAIRS
const bool kPairs2 = true;
#else
const bool kPairs2 = false;
#endif
#ifdef BAND3_PAIRS
const bool kPairs3 = true;
#else
const bool kPairs3 = false;
#endif

vec4 fs_main(VsOut v) {
  ivec2 f = ivec2(v.pos.xy);
  float l = enc1(luma(max(texture(t_src, v.uv).rgb, vec3(0.0))));
  vec2 k1 = smooth_coef(t_aux1, kPairs1, v.uv, f);
  vec2 k2 = smooth_coef(t_aux2, kPairs2, v.uv, f);
  vec2 k3 = smooth_coef(t_aux3, kPairs3, v.uv, f);
  return vec4(max(k1.x * l + k1.y, 0.0), max(k2.x * l + k2.y, 0.0), max(k3.x * l + k3.y, 0.0),
              1.0);
}
