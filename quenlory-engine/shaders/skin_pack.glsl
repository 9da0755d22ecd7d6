// "skin_pack": (mask, spots (aux1, flags.z) x blemish strength p0.x, 0, 1).
vec4 fs_main(VsOut v) {
  float spots = texture(t_aux1, v.uv).r;
  float s = u.flags.z > 0.5 ? spots * u.p0.x : 0.0;
  return vec4(texture(t_src, v.uv).r, s, 0.0, 1.0);
}
