// "ls_follow": the map rebuilt on the guide from blurred coefficients in aux1.
vec4 fs_main(VsOut v) {
  float l = enc1(luma(max(texture(t_src, v.uv).rgb, vec3(0.0))));
  vec2 k = texture(t_aux1, v.uv).xy;
  float m = sat(k.x * l + k.y);
  return vec4(m, m, m, 1.0);
}
