// "c_star_final": rays (aux1) and halo (aux2) added; p0 = (amount, glow).
// STAR_RAYS_UP: the rays were made at a reduced size and are read back up
// bicubically.
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
#ifdef STAR_RAYS_UP
  vec3 rays = sample_bicubic(t_aux1, v.uv).rgb;
#else
  vec3 rays = texture(t_aux1, v.uv).rgb;
#endif
  vec3 halo = texture(t_aux2, v.uv).rgb;
  return vec4(s.rgb + rays * 2.8 * u.p0.x + halo * 3.0 * u.p0.y * u.p0.x, s.a);
}
