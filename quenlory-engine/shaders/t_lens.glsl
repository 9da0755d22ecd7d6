// "t_lens": radial distortion (p0.x k1, p0.y scale divisor) and lateral
// aberration (p0.z red, p0.w blue) by a clamped cubic resampling when p1.y,
// then vignetting p1.x.
vec4 lens_tap(vec2 q) { return textureLod(t_src, q, 0.0); }

// Catmull-Rom from five linear taps (the four corners left out), clamped to
// the four texels around the point widened by a quarter of their range.
vec4 cubic(vec2 q) {
  q = clamp(q, vec2(-1.0), vec2(2.0));  // all beyond is the edge anyway
  vec2 n = vec2(textureSize(t_src, 0));
  vec2 p = q * n - 0.5;
  vec2 i = floor(p);
  vec2 f = p - i;
  vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
  vec2 w1 = 1.0 + f * f * (1.5 * f - 2.5);
  vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
  vec2 w3 = f * f * (0.5 * f - 0.5);
  vec2 w12 = w1 + w2;
  vec2 m = w2 / w12;
  vec2 a = (i - 0.5) / n, b = (i + 0.5 + m) / n, c = (i + 2.5) / n;
  float k0 = w12.x * w12.y, k1 = w0.x * w12.y, k2 = w3.x * w12.y, k3 = w12.x * w0.y,
        k4 = w12.x * w3.y;
  vec4 sum = lens_tap(b) * k0 + lens_tap(vec2(a.x, b.y)) * k1 + lens_tap(vec2(c.x, b.y)) * k2 +
             lens_tap(vec2(b.x, a.y)) * k3 + lens_tap(vec2(b.x, c.y)) * k4;
  sum /= (k0 + k1 + k2 + k3 + k4);
  ivec2 hi_ = ivec2(n) - 1;
  ivec2 i0 = clamp(ivec2(i), ivec2(0), hi_), i1 = clamp(ivec2(i) + 1, ivec2(0), hi_);
  vec4 t00 = texelFetch(t_src, i0, 0), t10 = texelFetch(t_src, ivec2(i1.x, i0.y), 0);
  vec4 t01 = texelFetch(t_src, ivec2(i0.x, i1.y), 0), t11 = texelFetch(t_src, i1, 0);
  vec4 lo = min(min(t00, t10), min(t01, t11)), hi = max(max(t00, t10), max(t01, t11));
  vec4 k = (hi - lo) * 0.25;
  return clamp(sum, lo - k, hi + k);
}

vec4 fs_main(VsOut v) {
  vec2 wh = u.size.xy;
  vec2 hc = wh / 2.0;
  vec2 d = v.uv * wh - hc;
  float r2 = dot(d, d) / max(dot(hc, hc), 1e-12);
  vec4 col;
  if (u.p1.y > 0.5) {
    float sd = abs(u.p0.y) < 1e-4 ? 1e-4 : u.p0.y;
    float g = (1.0 + u.p0.x * r2) / sd;
    col = cubic((hc + d * g) / wh);
    if (u.p0.z != 0.0) col.r = cubic((hc + d * g * (1.0 + u.p0.z)) / wh).r;
    if (u.p0.w != 0.0) col.b = cubic((hc + d * g * (1.0 + u.p0.w)) / wh).b;
  } else {
    col = texture(t_src, v.uv);
  }
  float ev = clamp(u.p1.x * (0.35 * r2 + 0.65 * r2 * r2), -12.0, 12.0);
  return vec4(col.rgb * exp2(ev), col.a);
}
