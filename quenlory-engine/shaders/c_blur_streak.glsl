// "c_blur_streak": a short streak of "c_blur_motion" as the whole texels its
// bilinear taps read: aux1 = p0.x texels of (offset, weight), the edge
// texels standing in for those beyond the picture as the clamped taps do.
// BLUR_KEEP: the subject (aux3) kept sharp from the picture (aux2) as
// "c_blur_keep" keeps it, with no reads where the subject is kept whole.
vec4 fs_main(VsOut v) {
  ivec2 p = ivec2(v.pos.xy);
  ivec2 hi = textureSize(t_src, 0) - 1;
  vec4 s = texelFetch(t_src, p, 0);
  vec3 sum = vec3(0.0);
  float ws = 0.0;
  int n = int(u.p0.x);
#ifdef BLUR_KEEP
  if (subject_kept(t_aux3, v.uv)) n = 0;
#endif
  for (int k = 0; k < n; ++k) {
    vec4 t = texelFetch(t_aux1, ivec2(k, 0), 0);
    sum += t.z * texelFetch(t_src, clamp(p + ivec2(round(t.xy)), ivec2(0), hi), 0).rgb;
    ws += t.z;
  }
#ifdef BLUR_KEEP
  return keep_subject(n > 0 ? sum / ws : vec3(0.0), t_aux2, t_aux3, v.uv);
#else
  return vec4(sum / ws, s.a);
#endif
}
