// "f_enc_crop": "f_enc" of a rectangle of the source. p0 = (x, y) of its
// top-left pixel, (1 / source width, 1 / source height).
vec4 fs_main(VsOut v) {
  vec2 uv = (v.uv * u.size.xy + u.p0.xy) * u.p0.zw;
  return vec4(enc3(max(texture(t_src, uv).rgb, vec3(0.0))), 1.0);
}
