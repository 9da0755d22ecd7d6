// "sm_apply": the smoothed grey from blurred coefficients in t_aux1.
vec4 fs_main(VsOut v) {
  float l = enc1(luma(max(texture(t_src, v.uv).rgb, vec3(0.0))));
  vec2 k = texture(t_aux1, v.uv).xy;
  float g = max(k.x * l + k.y, 0.0);
  return vec4(g, g, g, 1.0);
}
