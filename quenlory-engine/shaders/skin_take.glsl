// "skin_take": the encoded picture weighted by the skin mask (aux1, or the
// bare skin map, clamped), premultiplied.
vec4 fs_main(VsOut v) {
  float w = clamp(texture(t_aux1, v.uv).r, 0.0, 1.0);
  return vec4(enc3(max(texture(t_src, v.uv).rgb, vec3(0.0))) * w, w);
}
