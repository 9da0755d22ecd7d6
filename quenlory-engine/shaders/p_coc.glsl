// "p_coc": circle of confusion from the depth (t_src, p0.y) about the focus
// depth p0.x, following the subject's depth (aux1, p0.z).
vec4 fs_main(VsOut v) {
  float mid = u.p0.z > 0.5 ? texture(t_aux1, vec2(0.5)).r + u.p0.x - 0.2 : u.p0.x;
  float d = u.p0.y > 0.5 ? abs(texture(t_src, v.uv).r - mid) : 1.0;
  float c = clamp((d - 0.03) / 0.5, 0.0, 1.0);
  return vec4(vec3(c * (2.0 - c) * 0.999 + 0.001), 1.0);
}
