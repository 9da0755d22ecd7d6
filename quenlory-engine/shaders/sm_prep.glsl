// "sm_prep": encoded luma and its square, the moments of the guided filter.
// SM_PACKED: those of pixels 2x and 2x + 1 in one texel (xy, zw), u.size the
// picture's size.
vec2 moments(vec3 c) {
  float l = enc1(luma(max(c, vec3(0.0))));
  return vec2(l, l * l);
}

vec4 fs_main(VsOut v) {
#ifdef SM_PACKED
  ivec2 f = ivec2(v.pos.xy);
  int last = int(u.size.x) - 1;
  return vec4(moments(texelFetch(t_src, ivec2(2 * f.x, f.y), 0).rgb),
              moments(texelFetch(t_src, ivec2(min(2 * f.x + 1, last), f.y), 0).rgb));
#else
  return vec4(moments(texture(t_src, v.uv).rgb), 0.0, 1.0);
#endif
}
