// "c_blur_motion": 32 taps along p0.xy over p0.z pixels.
// BLUR_KEEP: the subject (aux3) kept sharp from the picture (aux2) as
// "c_blur_keep" keeps it, the subject read once, with no taps read where the
// subject is kept whole.
vec4 fs_main(VsOut v) {
  vec4 s = textureLod(t_src, v.uv, 0.0);
#ifdef BLUR_KEEP
  float k_sharp = subject_share(t_aux3, v.uv);
  int taps = k_sharp >= 1.0 ? 0 : 32;
#else
  const int taps = 32;
#endif
  vec3 sum = vec3(0.0);
  for (int i = 0; i < taps; ++i) {
    vec2 q = v.uv + u.p0.xy * u.p0.z * (float(i) / 31.0 - 0.5) * u.size.zw;
    sum += textureLod(t_src, clamp(q, vec2(0.0), vec2(1.0)), 0.0).rgb;
  }
#ifdef BLUR_KEEP
  return keep_share(sum / 32.0, t_aux2, k_sharp, v.uv);
#else
  return vec4(sum / 32.0, s.a);
#endif
}
