// "p_fill": uncovered parts of a premultiplied picture take the colour of
// the blurred picture around them (aux1).
vec4 fs_main(VsOut v) {
  vec4 s = textureLod(t_src, v.uv, 0.0);
  vec4 f = textureLod(t_aux1, v.uv, 0.0);
  vec3 own = s.rgb / max(s.a, 1e-3);
  vec3 near = f.a > 1e-4 ? f.rgb / max(f.a, 1e-4) : own;
  return vec4(mix(near, own, sat(s.a)), 1.0);
}
