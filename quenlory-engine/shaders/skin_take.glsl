// "skin_take": the encoded picture weighted by the skin mask (aux1), premultiplied.
vec4 fs_main(VsOut v) {
  float w = texture(t_aux1, v.uv).r;
  return vec4(enc3(max(texture(t_src, v.uv).rgb, vec3(0.0))) * w, w);
}
