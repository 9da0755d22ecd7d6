// "lf_lab": the picture in Lab weighted down across edges (aux1: the local
// luma range), the weight in alpha. LAB_DOWN: its shrunk copy for the
// reduced road of Engine::gauss instead, as "blur_down" makes it: each texel
// the mean of the f x f pixels around its centre, margins of p1.w texels on
// each side (p1 = (f, source pixels from one texel centre to the next,
// margin)).
vec4 lab_weighted(vec4 s, vec2 uv) {
  vec2 g = texture(t_aux1, uv).rg;
  float w = 1.0 - 0.99 * smoothstep(0.18, 0.45, g.y - g.x);
  return vec4(to_lab(max(s.rgb, vec3(0.0))) * w, w);
}

#ifdef LAB_DOWN
vec4 fs_main(VsOut at) {
  VsOut v = at;
  v.pos.xy -= u.p1.w;
  BOX_MEAN(sum, lab_weighted);
  return sum;
}
#else
STEP_MAIN(lab_weighted, false)
#endif
