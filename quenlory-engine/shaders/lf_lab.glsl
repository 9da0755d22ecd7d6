// "lf_lab": the picture in Lab weighted down across edges (aux1: the local
// luma range), the weight in alpha. LAB_DOWN f: its shrunk copy for the
// reduced road of Engine::gauss instead (the range at the picture's size,
// read by texel), as "blur_down" makes it: each texel the mean of the f x f
// pixels around its centre, the picture's edge pixels repeating outside it,
// with margins of p1.w texels on each side (p1 = (f,
// source pixels from one texel centre to the next, margin)).
vec4 lab_weight_of(vec4 s, vec2 g) {
  float w = 1.0 - 0.99 * smoothstep(0.18, 0.45, g.y - g.x);
  return vec4(to_lab(max(s.rgb, vec3(0.0))) * w, w);
}
vec4 lab_weighted(vec4 s, vec2 uv) { return lab_weight_of(s, texture(t_aux1, uv).rg); }

#ifdef LAB_DOWN
vec4 fs_main(VsOut v) {
  const int f = LAB_DOWN;
  ivec2 size = textureSize(t_src, 0);
  vec2 at = (floor(v.pos.xy) - u.p1.w + 0.5) * u.p1.yz;
  ivec2 p0 = ivec2(floor(at - 0.5 * float(f) + 0.5));
  vec4 sum = vec4(0.0);
  for (int y = 0; y < f; ++y) {
    int py = clamp(p0.y + y, 0, size.y - 1);
    for (int x = 0; x < f; ++x) {
      ivec2 q = ivec2(clamp(p0.x + x, 0, size.x - 1), py);
      sum += lab_weight_of(texelFetch(t_src, q, 0), texelFetch(t_aux1, q, 0).rg);
    }
  }
  return sum / float(f * f);
}
#else
STEP_MAIN(lab_weighted, false)
#endif
