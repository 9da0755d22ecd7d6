// "sky_take": weighted display colours for one sky estimate (premultiplied,
// weight in alpha); aux1 the sky mask, aux2 the previous estimate; p4.xy the
// mode: (0, 0) confident sky, (0, 1) sky not markedly darker than the
// previous estimate, (1, 0) foreground that differs from it.
vec4 fs_main(VsOut v) {
  vec3 c = enc3(max(texture(t_src, v.uv).rgb, vec3(0.0)));
  float m = texture(t_aux1, v.uv).r;
  vec3 b = texture(t_aux2, v.uv).rgb;
  float w = smoothstep(0.75, 0.97, m);
  if (u.p4.x > 0.5)
    w = (1.0 - smoothstep(0.04, 0.35, m)) * (0.02 + smoothstep(0.08, 0.28, length(c - b)));
  else if (u.p4.y > 0.5)
    w *= 0.01 + smoothstep(-0.07, -0.015, luma(c) - luma(b));
  return vec4(c * w, w);
}
