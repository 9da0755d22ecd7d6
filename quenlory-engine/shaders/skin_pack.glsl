// "skin_pack": (mask, spots (aux1, flags.z) x blemish strength p0.x, 0, 1).
// SKIN_PACK_BOTH: the spots are the larger of aux1's r and g.
vec4 fs_main(VsOut v) {
#ifdef SKIN_PACK_BOTH
  vec4 t = texture(t_aux1, v.uv);
  float spots = max(t.r, t.g);
#else
  float spots = texture(t_aux1, v.uv).r;
#endif
  float s = u.flags.z > 0.5 ? spots * u.p0.x : 0.0;
  return vec4(texture(t_src, v.uv).r, s, 0.0, 1.0);
}
