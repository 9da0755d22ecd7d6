// "t_relight": near and far parts of the scene brightened or darkened by
// depth (aux1 when flags.z, else the top of the frame is far), lifted light
// rolling off below white; p0 = (near, far, depth, smooth), p1.xy warmths.
// flags.z 2: aux1 holds the depth guide's coefficients blurred across, rows
// 2y and 2y + 1 one above the other, for guided_follow at sigma p6.x
// ("t_fog"'s fog_follow when its text is put in front of this one).
#ifndef FOG_FOLLOW
#define fog_follow guided_follow
#endif
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  vec3 c = s.rgb;
  float l = enc1(luma(max(c, vec3(0.0))));
#ifdef FOLLOW_RF
  // Compiled for flags.z 2 alone.
  float depth = fog_follow(t_aux1, ivec2(v.pos.xy), int(u.size.y), u.p6.x, l);
#else
  float depth = 1.0 - v.uv.y;
  if (u.flags.z > 1.5) {
    depth = fog_follow(t_aux1, ivec2(v.pos.xy), int(u.size.y), u.p6.x, l);
  } else if (u.flags.z > 0.5) {
    depth = texture(t_aux1, v.uv).r;
  }
#endif
  float w = mix(0.05, 0.6, u.p0.w);
  if (abs(w) < 1e-5) w = 1e-5;
  float far = smoothstep_w(u.p0.z - w / 2.0, u.p0.z + w / 2.0, depth);
  float near = 1.0 - far;
  float ev = 2.0 * (u.p0.x * near + u.p0.y * far);
  if (ev > 0.0) ev *= mix(1.0, 0.75, smoothstep(0.6, 1.0, l));
  c *= exp2(clamp(ev, -12.0, 12.0));
  float e = enc1(luma(max(c, vec3(0.0))));
  if (ev > 0.0 && e > 0.8) c = scale_luma(c, dec1(0.8 + 0.2 * (1.0 - exp(-(e - 0.8) / 0.2))));
  return vec4(warm(c, 0.6 * (u.p1.x * near + u.p1.y * far)), s.a);
}
