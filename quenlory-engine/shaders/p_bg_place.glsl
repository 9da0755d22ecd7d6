// "p_bg_place": the background picture (t_src, sRGB-encoded Rec.709)
// covering the frame; p0 = (offset x, offset y, zoom %), p1.xy = its size,
// u.size the frame's. PLACE_BOX: the frame's copy shrunk for a wide blur
// instead, each texel the mean of the f x f placed pixels around its
// centre, as BOX_MEAN takes them; p2 = (f, frame pixels from one texel
// centre to the next). PLACE_F: f as a constant, so that the box's loops
// unroll.
const mat3 TO2020 = mat3(vec3(0.6274039, 0.0690973, 0.0163914),
                         vec3(0.329283, 0.9195404, 0.0880133),
                         vec3(0.0433131, 0.0113623, 0.8955953));

vec3 placed(vec2 uv) {
  float arP = u.size.x / u.size.y, arI = u.p1.x / max(u.p1.y, 1.0);
  vec2 kk = arI > arP ? vec2(arP / arI, 1.0) : vec2(1.0, arI / arP);
  vec2 iu = (uv - 0.5) * kk + 0.5;
  iu = (iu - 0.5) / (u.p0.z / 100.0) + 0.5 - u.p0.xy / 200.0;
  vec3 c = textureLod(t_src, clamp(iu, vec2(0.0), vec2(1.0)), 0.0).rgb;
  return TO2020 * dec3(c);
}

vec4 fs_main(VsOut v) {
#ifdef PLACE_BOX
  ivec2 size = ivec2(u.size.xy);
#ifdef PLACE_F
  const int f = PLACE_F;
#else
  int f = int(u.p2.x);
#endif
  vec2 at = (floor(v.pos.xy) + 0.5) * u.p2.yz;
  ivec2 p0 = ivec2(floor(at - 0.5 * float(f) + 0.5));
  vec3 sum = vec3(0.0);
  for (int y = 0; y < f; ++y) {
    int py = clamp(p0.y + y, 0, size.y - 1);
    for (int x = 0; x < f; ++x) {
      ivec2 q = ivec2(clamp(p0.x + x, 0, size.x - 1), py);
      sum += placed((vec2(q) + 0.5) / u.size.xy);
    }
  }
  return vec4(sum / float(f * f), 1.0);
#else
  return vec4(placed(v.uv), 1.0);
#endif
}
