// "ls_sun_open": how open each place is to light from the sun: the bright
// parts, or the sky map (aux1, flags.z) a little brighter where bright, less
// the subject (aux2, flags.w); with flags.x the depth (aux3) in .g for the
// march to read with it.
vec4 fs_main(VsOut v) {
  float l = enc1(luma(max(texture(t_src, v.uv).rgb, vec3(0.0))));
  float b = smoothstep(u.p0.x, u.p0.y, l);
  float k = u.flags.z > 0.5 ? smoothstep(0.25, 0.75, texture(t_aux1, v.uv).r) * mix(0.75, 1.0, b) : b;
  if (u.flags.w > 0.5) k *= 1.0 - texture(t_aux2, v.uv).r;
  return vec4(k, u.flags.x > 0.5 ? textureLod(t_aux3, v.uv, 0.0).r : k, k, k);
}
