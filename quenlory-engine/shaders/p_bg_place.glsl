// "p_bg_place": the background picture (t_src, sRGB-encoded Rec.709)
// covering the frame; p0 = (offset x, offset y, zoom %), p1.xy = its size.
vec4 fs_main(VsOut v) {
  const mat3 TO2020 = mat3(vec3(0.6274039, 0.0690973, 0.0163914),
                           vec3(0.329283, 0.9195404, 0.0880133),
                           vec3(0.0433131, 0.0113623, 0.8955953));
  float arP = u.size.x / u.size.y, arI = u.p1.x / max(u.p1.y, 1.0);
  vec2 kk = arI > arP ? vec2(arP / arI, 1.0) : vec2(1.0, arI / arP);
  vec2 iu = (v.uv - 0.5) * kk + 0.5;
  iu = (iu - 0.5) / (u.p0.z / 100.0) + 0.5 - u.p0.xy / 200.0;
  vec3 c = textureLod(t_src, clamp(iu, vec2(0.0), vec2(1.0)), 0.0).rgb;
  return vec4(TO2020 * dec3(c), 1.0);
}
