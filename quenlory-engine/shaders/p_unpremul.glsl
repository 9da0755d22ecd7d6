// "p_unpremul": colour divided by alpha.
vec4 fs_main(VsOut v) {
  vec4 s = textureLod(t_src, v.uv, 0.0);
  return vec4(s.rgb / max(s.a, 0.001), s.a);
}
