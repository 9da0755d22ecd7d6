// "light_wide": the colour without its highlights, premultiplied by its weight.
vec4 fs_main(VsOut v) {
  vec3 c = texture(t_src, v.uv).rgb;
  float k = 1.0 - smoothstep(0.55, 0.75, max(c.r, max(c.g, c.b)));
  return vec4(max(c, vec3(0.0)) * k, k);
}
