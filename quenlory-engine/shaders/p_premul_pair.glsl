// "p_premul_pair": the source weighted by the mask (aux1) and by its
// complement, each premultiplied and shrunk for a wide blur as BOX_MEAN
// shrinks "p_premul" (p1 as there): c[0] that of mode 0, c[1] of mode 1,
// from one reading of the source and the mask.
// PAIR_F: the shrink p1.x as a constant, so that the box's loops unroll.
void fs_main(VsOut v, out vec4 c[2]) {
  ivec2 box_size = textureSize(t_src, 0);
#ifdef PAIR_F
  const int box_f = PAIR_F;
#else
  int box_f = int(u.p1.x);
#endif
  vec2 box_at = (floor(v.pos.xy) + 0.5) * u.p1.yz;
  ivec2 box_p0 = ivec2(floor(box_at - 0.5 * float(box_f) + 0.5));
  vec4 fg = vec4(0.0), bg = vec4(0.0);
  for (int box_y = 0; box_y < box_f; ++box_y) {
    int box_py = clamp(box_p0.y + box_y, 0, box_size.y - 1);
    for (int box_x = 0; box_x < box_f; ++box_x) {
      ivec2 box_q = ivec2(clamp(box_p0.x + box_x, 0, box_size.x - 1), box_py);
      vec4 s = texelFetch(t_src, box_q, 0);
      float m = texture(t_aux1, (vec2(box_q) + 0.5) / vec2(box_size)).r;
      float n = 1.0 - m;
      fg += vec4(s.rgb * m, m);
      bg += vec4(s.rgb * n, n);
    }
  }
  c[0] = fg / float(box_f * box_f);
  c[1] = bg / float(box_f * box_f);
}

// As a pass of one target: the subject's copy alone.
vec4 fs_main(VsOut v) {
  vec4 c[2];
  fs_main(v, c);
  return c[0];
}
