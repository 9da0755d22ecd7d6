// "mask_comb": the next mask node (aux1) onto the mask so far; p0 = (op,
// invert, opacity): 0 add, 1 subtract, 2 intersect.
vec4 fs_main(VsOut v) {
  float base = texture(t_src, v.uv).r;
  float s = texture(t_aux1, v.uv).r;
  if (u.p0.y > 0.5) s = 1.0 - s;
  s *= u.p0.z;
  int op = int(round(u.p0.x));
  float m;
  if (op == 1) m = sat(base * (1.0 - s));
  else if (op == 2) m = sat(base * s);
  else m = sat(base + s - base * s);
  return vec4(m, m, m, 1.0);
}
