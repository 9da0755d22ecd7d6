// "p_body": one person narrowed or widened. aux1 = 32 x 1 profile (centre,
// half width), aux2 = soft map; p0 = (y0, y1, waist, waist band), p1 =
// (chin, chin ramp end, body, waist strengths), p2.x = largest shift.
// BODY_CROSS: the shifted read through the general bicubic sample, which
// the row form below equals.

// sample_bicubic at (x, the centre of pixel row `row`): there the vertical
// weights are (0, 1, 0, 0), so only the row's four taps add up, while the
// hold still spans the four nearest texels, the row below included.
vec4 bicubic_in_row(sampler2D tex, float x, int row) {
  ivec2 n = textureSize(tex, 0);
  float p = x * float(n.x) - 0.5;
  float i = floor(p);
  float f = p - i;
  float w0, w1, w2, w3;
  catmull_rom(f, w0, w1, w2, w3);
  float w = w1 + w2;
  int q = int(i), hx = n.x - 1;
  int c0 = clamp(q, 0, hx), c1 = clamp(q + 1, 0, hx);
  int cm = clamp(q - 1, 0, hx), c2 = clamp(q + 2, 0, hx);
  int y0 = clamp(row, 0, n.y - 1), y1 = clamp(row + 1, 0, n.y - 1);
  vec4 t00 = texelFetch(tex, ivec2(c0, y0), 0);
  vec4 t10 = texelFetch(tex, ivec2(c1, y0), 0);
  vec4 t01 = texelFetch(tex, ivec2(c0, y1), 0);
  vec4 t11 = texelFetch(tex, ivec2(c1, y1), 0);
  vec4 sum = mix(t00, t10, w2 / w) * w + texelFetch(tex, ivec2(cm, y0), 0) * w0 +
             texelFetch(tex, ivec2(c2, y0), 0) * w3;
  sum /= w + w0 + w3;
  vec4 lo = min(min(t00, t10), min(t01, t11)), hi = max(max(t00, t10), max(t01, t11));
  vec4 k = 0.25 * (hi - lo);
  return clamp(sum, lo - k, hi + k);
}

vec4 fs_main(VsOut v) {
  vec2 f = v.uv;
  float vv = (f.y - u.p0.x) / max(u.p0.y - u.p0.x, 1e-4);
  float r = sat(vv) * 31.0;
  float i = min(floor(r), 30.0);
  float ti = r - i;
  vec4 a = texelFetch(t_aux1, ivec2(int(i), 0), 0);
  vec4 b = texelFetch(t_aux1, ivec2(int(i) + 1, 0), 0);
  float c = mix(a.x, b.x, ti);
  float hw = max(mix(a.y, b.y, ti), 0.002);
  float d = f.x - c;
  float ad = abs(d);
  float wb = (f.y - u.p0.z) / max(u.p0.w, 1e-6);
  float k = u.p1.z * smoothstep(u.p1.x, u.p1.y, f.y) + u.p1.w * exp(-wb * wb);
  k *= smoothstep(-0.06, 0.02, vv) * (1.0 - smoothstep(1.0, 1.06, vv));
  float fall = ad < hw ? smoothstep(0.0, 1.0, ad / hw) * 0.35 + 0.65 * ad / hw
                       : 1.0 - smoothstep(0.0, 1.0, (ad - hw) / (0.35 * hw));
  float m = clamp(k * hw, -u.p2.x, u.p2.x) * fall;
  m *= smoothstep(0.06, 0.5, texture(t_aux2, f).r);
  // The pixel's own texel: what a bilinear sample at its centre gives.
  if (abs(m) * u.size.x < 0.02) return texelFetch(t_src, ivec2(v.pos.xy), 0);
#ifdef BODY_CROSS
  return sample_bicubic(t_src, f + vec2(sign(d) * m, 0.0));
#else
  return bicubic_in_row(t_src, f.x + sign(d) * m, int(v.pos.y));
#endif
}
