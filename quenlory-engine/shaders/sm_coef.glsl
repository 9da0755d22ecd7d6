// "sm_coef": guided-filter coefficients from blurred moments; p0.x = eps.
vec4 fs_main(VsOut v) {
  vec2 m = texture(t_src, v.uv).xy;
  float var = max(m.y - m.x * m.x, 0.0);
  float a = var / (var + u.p0.x);
  return vec4(a, m.x - a * m.x, 0.0, 1.0);
}
