// "t_sharpen": unsharp mask against t_aux1 with an edge mask from t_aux2 and a
// halo limit; p0.xyz = (amount, detail, masking), p1.x = radius.
// SHARPEN_NO_MASK: masking 0, so t_aux2 is not read. SHARPEN_LUMA: the
// blurs are of the luma alone, four rows a texel as "luma_down4" keeps them.
// SHARPEN_RING_ROWS: the ring's radius is 1.5 pixels (p1.x = 1), read from
// the luma rows of "luma_down4" (LUMA_ROWS) in t_aux3.
// tanh without the overflow of wide arguments.
float tanh_s(float x) { return tanh(clamp(x, -20.0, 20.0)); }
float lum(vec3 c) { return luma(max(c, vec3(0.0))); }
float elum(vec3 c) { return enc1(lum(c)); }

#ifdef SHARPEN_LUMA
// The blurred luma at pixel q, clamped to the edge, and at 0 as lum() does.
float blurred(sampler2D t, ivec2 q) {
  q = clamp(q, ivec2(0), ivec2(u.size.xy) - 1);
  return max(texelFetch(t, ivec2(q.x, q.y >> 2), 0)[q.y & 3], 0.0);
}
// Halfway between pixels q and q + e, where a bilinear sample reads both alike.
float halfway(sampler2D t, ivec2 q, ivec2 e) { return 0.5 * (blurred(t, q) + blurred(t, q + e)); }
#endif

#ifdef SHARPEN_RING_ROWS
// The luma of the 5 x 5 pixels around p, column i (0 ... 4) from the left:
// rows p.y - 2 ... p.y + 2 of the ten rows that two texels hold.
struct Column {
  float r[5];
};
Column column(ivec2 p, int i) {
  int m = p.y & 3;
  // The texel row holding rows 4g - 4 ... 4g - 1 and the one below it.
  int g = (p.y >> 2) + (m < 2 ? 0 : 1);
  int x = clamp(p.x + i - 2, 0, int(u.size.x) - 1);
  vec4 a = texelFetch(t_aux3, ivec2(x, g), 0), b = texelFetch(t_aux3, ivec2(x, g + 1), 0);
  // p.y - 2 is row 2 + m (m < 2) or m - 2 of them.
  vec4 v0 = m < 2 ? vec4(a.zw, b.xy) : a;
  vec2 v1 = m < 2 ? b.zw : b.xy;
  Column c;
  if ((m & 1) != 0) {
    c.r[0] = v0.y, c.r[1] = v0.z, c.r[2] = v0.w, c.r[3] = v1.x, c.r[4] = v1.y;
  } else {
    c.r[0] = v0.x, c.r[1] = v0.y, c.r[2] = v0.z, c.r[3] = v0.w, c.r[4] = v1.x;
  }
  return c;
}

// The lowest and highest luma of a ring of 8 bilinear samples at radius 1.5
// around the centre (2, 2) of the 5 x 5 pixels.
vec2 ring_range(Column c[5], float y0) {
  // 1.5 cos(pi / 4) is 1.06066: a diagonal sample lies 0.06066 past the
  // pixel one along.
  const float f = 0.06066017;
  float s[8];
  s[0] = 0.5 * (c[3].r[2] + c[4].r[2]);
  s[1] = mix(mix(c[3].r[3], c[4].r[3], f), mix(c[3].r[4], c[4].r[4], f), f);
  s[2] = 0.5 * (c[2].r[3] + c[2].r[4]);
  s[3] = mix(mix(c[1].r[3], c[0].r[3], f), mix(c[1].r[4], c[0].r[4], f), f);
  s[4] = 0.5 * (c[1].r[2] + c[0].r[2]);
  s[5] = mix(mix(c[1].r[1], c[0].r[1], f), mix(c[1].r[0], c[0].r[0], f), f);
  s[6] = 0.5 * (c[2].r[1] + c[2].r[0]);
  s[7] = mix(mix(c[3].r[1], c[4].r[1], f), mix(c[3].r[0], c[4].r[0], f), f);
  vec2 range = vec2(y0);
  for (int k = 0; k < 8; ++k) range = vec2(min(range.x, s[k]), max(range.y, s[k]));
  return range;
}
#endif

vec4 fs_main(VsOut v) {
  ivec2 p = ivec2(v.pos.xy);
  vec4 s = texelFetch(t_src, p, 0);
  float y0 = lum(s.rgb);
  float l0 = enc1(y0);
#ifdef SHARPEN_LUMA
  float d = l0 - enc1(blurred(t_aux1, p));
#else
  float d = l0 - elum(texture(t_aux1, v.uv).rgb);
#endif
  float limit = mix(0.04, 0.3, u.p0.y);
  d = limit * tanh_s(d / limit);
  d *= smoothstep(0.0, 0.006, abs(d));
#ifdef SHARPEN_NO_MASK
  float mask = 1.0;
#else
#ifdef SHARPEN_LUMA
  const ivec2 ex = ivec2(1, 0), ey = ivec2(0, 1);
  float gx = enc1(halfway(t_aux2, p + ex, ex)) - enc1(halfway(t_aux2, p - ex, -ex));
  float gy = enc1(halfway(t_aux2, p + ey, ey)) - enc1(halfway(t_aux2, p - ey, -ey));
#else
  vec2 px = u.size.zw * 1.5;
  float gx = elum(texture(t_aux2, v.uv + vec2(px.x, 0.0)).rgb) -
             elum(texture(t_aux2, v.uv - vec2(px.x, 0.0)).rgb);
  float gy = elum(texture(t_aux2, v.uv + vec2(0.0, px.y)).rgb) -
             elum(texture(t_aux2, v.uv - vec2(0.0, px.y)).rgb);
#endif
  float mask = mix(1.0, smoothstep(0.01, 0.08, length(vec2(gx, gy) / 3.0)), u.p0.z);
#endif
  float n = l0 + 2.0 * u.p0.x * d * mask;
  // The encoding rises with the luma, so the ring's range is encoded once.
#ifdef SHARPEN_RING_ROWS
  Column c[5];
  for (int i = 0; i < 5; ++i) c[i] = column(p, i);
  vec2 range = ring_range(c, y0);
  float lo = range.x, hi = range.y;
#else
  float lo = y0, hi = y0;
  float r = max(1.0, 1.5 * u.p1.x);
  for (int k = 0; k < 8; ++k) {
    float th = float(k) * 2.0 * PI / 8.0;
    float e = lum(texture(t_src, v.uv + vec2(cos(th), sin(th)) * r * u.size.zw).rgb);
    lo = min(lo, e);
    hi = max(hi, e);
  }
#endif
  float m = 0.008 + 0.02 * u.p0.y;
  n = clamp(n, enc1(lo) - m, enc1(hi) + m);
  return vec4(scale_luma(s.rgb, dec1(n)), s.a);
}
