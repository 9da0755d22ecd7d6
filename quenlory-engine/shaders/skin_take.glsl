// "skin_take": the encoded picture (t_src, as "f_enc" makes it) weighted by
// the skin mask (aux1, or the bare skin map, clamped), premultiplied.
vec4 fs_main(VsOut v) {
  float w = clamp(texture(t_aux1, v.uv).r, 0.0, 1.0);
  return vec4(texture(t_src, v.uv).rgb * w, w);
}
