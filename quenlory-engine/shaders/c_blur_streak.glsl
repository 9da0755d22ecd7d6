// "c_blur_streak": a short streak of "c_blur_motion" as the whole texels its
// bilinear taps read: aux1 = p0.x texels of (offset, weight), the edge
// texels standing in for those beyond the picture as the clamped taps do.
// STREAK_TEXELS n: the n <= 8 texels' offsets in p1..p4 (two a vector) and
// their weights in p5..p6 instead, aux1 unread.
// BLUR_KEEP: the subject (aux3) kept sharp from the picture (aux2) as
// "c_blur_keep" keeps it, the subject read once, with no reads where the
// subject is kept whole.
vec4 fs_main(VsOut v) {
  ivec2 p = ivec2(v.pos.xy);
  ivec2 hi = textureSize(t_src, 0) - 1;
  vec4 s = texelFetch(t_src, p, 0);
  vec3 sum = vec3(0.0);
  float ws = 0.0;
#ifdef STREAK_TEXELS
  vec2 at[8] = vec2[8](u.p1.xy, u.p1.zw, u.p2.xy, u.p2.zw, u.p3.xy, u.p3.zw, u.p4.xy, u.p4.zw);
  float wt[8] = float[8](u.p5.x, u.p5.y, u.p5.z, u.p5.w, u.p6.x, u.p6.y, u.p6.z, u.p6.w);
  const int n = STREAK_TEXELS;
#else
  int n = int(u.p0.x);
#endif
  bool kept = false;
#ifdef BLUR_KEEP
  float k_sharp = subject_share(t_aux3, v.uv);
  kept = k_sharp >= 1.0;
#endif
  if (!kept)
    for (int k = 0; k < n; ++k) {
#ifdef STREAK_TEXELS
      vec4 t = vec4(at[k], wt[k], 0.0);
#else
      vec4 t = texelFetch(t_aux1, ivec2(k, 0), 0);
#endif
      sum += t.z * texelFetch(t_src, clamp(p + ivec2(round(t.xy)), ivec2(0), hi), 0).rgb;
      ws += t.z;
    }
#ifdef BLUR_KEEP
  return keep_share(kept ? vec3(0.0) : sum / ws, t_aux2, k_sharp, v.uv);
#else
  return vec4(sum / ws, s.a);
#endif
}
