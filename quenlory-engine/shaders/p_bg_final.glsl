// "p_bg_final": the cut-out subject (t_src) over nothing (mode 0), a colour
// (p1) or the placed picture (aux1, mode 2) matched in light (aux2 = its
// blur, aux3 = the old background's blur) by p0.y.
vec4 fs_main(VsOut v) {
  vec4 cut = texture(t_src, v.uv);
  int mode = int(round(u.p0.x));
  if (mode == 0) return cut;
  vec3 bg = u.p1.xyz;
  if (mode == 2) {
    bg = texture(t_aux1, v.uv).rgb;
    if (u.p0.y > 0.0) {
      vec4 bm = texture(t_aux3, v.uv);
      vec3 bw = bm.rgb / max(bm.a, 0.001), fw = texture(t_aux2, v.uv).rgb;
      bg *= mix(vec3(1.0), clamp((bw + 0.01) / (fw + 0.01), vec3(0.4), vec3(2.5)), 0.85 * u.p0.y);
    }
  }
  return vec4(mix(bg, cut.rgb, cut.a), 1.0);
}
