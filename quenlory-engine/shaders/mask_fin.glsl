// "mask_fin": shift, invert and density; p0 = (invert, density, shift).
vec4 fs_main(VsOut v) {
  float m = texture(t_src, v.uv).r;
  if (abs(u.p0.z) > 0.001) m = sat(m + 0.5 * u.p0.z);
  if (u.p0.x > 0.5) m = 1.0 - m;
  m = sat(m * u.p0.y);
  return vec4(m, m, m, 1.0);
}
