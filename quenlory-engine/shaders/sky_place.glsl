// "sky_place": the sky picture (aux1) placed as wide as the frame and down to
// the old horizon, folded back into itself outside, hazed towards the
// horizon (aux2: the sky statistics); p4.x mirrors it about the water line.
// A target smaller than the picture, a blur's shrunk copy, gives p4.y as
// the picture's pixels a texel stands for.
vec4 st(int i) { return texelFetch(t_aux2, ivec2(i, 0), 0); }

const mat3 TO2020 = mat3(vec3(0.6274039, 0.0690973, 0.0163914), vec3(0.329283, 0.9195404, 0.0880133),
                         vec3(0.0433131, 0.0113623, 0.8955953));

float fold(float x) {
  float m = x - 2.0 * floor(x / 2.0);
  return m <= 1.0 ? m : 2.0 - m;
}

vec4 fs_main(VsOut v) {
  vec2 wh = max(u.size.xy, vec2(1.0));
  vec2 ps = max(u.p3.xy, vec2(1.0));
  float horizon = clamp(st(0).a + u.p2.z, 0.05, 1.0);
  float fit = max(wh.x / ps.x, horizon * wh.y / ps.y);
  vec2 sz = ps * fit / wh;
  bool mirror = u.p4.x > 0.5;
  float y = mirror ? 2.0 * st(1).a - v.uv.y : v.uv.y;
  vec2 p = vec2((v.uv.x - 0.5 - u.p1.z * 0.5) / sz.x + 0.5, 1.0 + (y - horizon) / sz.y);
  p = vec2(fold(u.p1.w > 0.5 ? 1.0 - p.x : p.x), fold(p.y));
  // A shrunk copy's texel spreads its taps as far as the box of p4.y pixels
  // it stands for adds to the pixel's own footprint.
  vec2 own = vec2(1.0, mirror ? 5.0 : 1.0);
  vec2 foot = sqrt(own * own + 1.125 * u.p4.y * u.p4.y) / wh / sz;
  vec3 c = vec3(0.0);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      c += dec3(textureLod(t_aux1, p + (vec2(i, j) - 1.0) / 3.0 * foot, 0.0).rgb);
  c /= 9.0;
  c = warm(max(TO2020 * c, vec3(0.0)), u.p0.y) * exp2(u.p0.z * 1.3);
  float hh = max(horizon - y, 0.0) / max(horizon, 0.05);
  return vec4(mix(c, st(3).rgb, u.p1.x * 0.85 * exp(-hh / 0.2)), 1.0);
}
