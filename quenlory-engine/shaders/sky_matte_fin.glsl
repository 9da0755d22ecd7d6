// "sky_matte_fin": the matte (source) less thin structure (aux1) inside the
// map, held back where the depth says near: (matte, ripple, wet, depth).
vec4 fs_main(VsOut v) {
  vec4 m = texture(t_src, v.uv);
  vec4 th = texture(t_aux1, v.uv);
  float a = m.r * (1.0 - th.r * step(0.5, m.g));
  if (u.flags.z > 0.5) a *= smoothstep(0.55, 0.8, m.a + 0.4 * smoothstep(0.6, 0.95, m.g));
  return vec4(a, th.g, m.b, m.a);
}
