// "t_lens": radial distortion (p0.x k1, p0.y scale divisor) and lateral
// aberration (p0.z red, p0.w blue) by a clamped cubic resampling when p1.y,
// then vignetting p1.x.

// The prelude's clamped Catmull-Rom; all beyond [-1, 2] is the edge anyway.
vec4 cubic(vec2 q) { return sample_bicubic(t_src, clamp(q, vec2(-1.0), vec2(2.0))); }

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
