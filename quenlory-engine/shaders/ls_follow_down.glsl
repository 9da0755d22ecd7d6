// "ls_follow_down": the vertical blur of the guided map's coefficients,
// kept two rows a texel one above the other (t_src), applied to the guide
// picture (t_aux1): the map rebuilt on the guide. p0.x = sigma; u.size the
// picture's size. Rows past the picture's edges repeat its edge rows.
vec4 fs_main(VsOut v) {
  ivec2 f = ivec2(v.pos.xy);
  int last = int(u.size.y) - 1;
  int tlast = last >> 1;
  float sigma = max(u.p0.x, 0.5);
  int rf = int(ceil(2.4 * sigma));
  int t0 = (f.y - rf) >> 1;
  int t1 = (f.y + rf) >> 1;
  // The weight of row 2 t0 and the ratio on to the next: k(d + 1) = k(d) q^(2d + 1).
  float d = float(2 * t0 - f.y);
  float q = exp(-0.5 / (sigma * sigma));
  float k = exp(-0.5 * d * d / (sigma * sigma));
  float kr = exp(-0.5 * (2.0 * d + 1.0) / (sigma * sigma));
  float q2 = q * q;
  float rff = float(rf);
  vec2 sum = vec2(0.0);
  float wsum = 0.0;
  for (int t = t0; t <= t1; ++t) {
    vec4 c = texelFetch(t_src, ivec2(f.x, clamp(t, 0, tlast)), 0);
    vec2 edge = (last & 1) != 0 ? c.zw : c.xy;
    for (int h = 0; h < 2; ++h) {
      int row = 2 * t + h;
      float w = abs(float(row - f.y)) <= rff ? k : 0.0;
      vec2 px = row < 0 ? c.xy : row > last ? edge : (h != 0 ? c.zw : c.xy);
      sum += w * px;
      wsum += w;
      k *= kr;
      kr *= q2;
    }
  }
  vec2 ab = sum / wsum;
  float l = enc1(luma(max(texture(t_aux1, v.uv).rgb, vec3(0.0))));
  float m = sat(ab.x * l + ab.y);
  return vec4(m, m, m, 1.0);
}
