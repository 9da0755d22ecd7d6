// "ls_fit": guided-filter coefficients (a, b) from the local means; p0.x = eps.
vec4 fs_main(VsOut v) {
  vec4 m = texture(t_src, v.uv);
  float a = (m.w - m.x * m.y) / (max(m.z - m.x * m.x, 0.0) + u.p0.x);
  return vec4(a, m.y - a * m.x, 0.0, 1.0);
}
