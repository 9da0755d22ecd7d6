// "c_blur_rows": "c_blur_motion" along the rows (p0.x pixels), as the whole
// texels its bilinear taps read, for the 8 pixels 8 x ... 8 x + 7 at once:
// each texel of their span (p0.y texels from offset p0.z) is read once. The
// 8 colours go out packed, 24 channels in c[0..5] in pixel order.
float row_tap_weight(float d, float t0, float s) {
  float i = clamp(floor((d - t0) / s), -1.0, 31.0);
  float a = i >= 0.0 ? max(0.0, 1.0 - (d - (t0 + i * s))) : 0.0;
  float b = i < 31.0 ? max(0.0, 1.0 - ((t0 + (i + 1.0) * s) - d)) : 0.0;
  return a + b;
}

void fs_main(VsOut v, out vec4 c[6]) {
  ivec2 p = ivec2(v.pos.xy);
  int x0 = p.x * 8;
  int hi = int(u.size.x) - 1;
  float t0 = -0.5 * u.p0.x, s = u.p0.x / 31.0;
  int r0 = int(u.p0.z), n = int(u.p0.y);
  // w[q]: the weight of the texel being read for pixel x0 + q.
  vec3 sum[8];
  float w[8];
  for (int q = 0; q < 8; ++q) {
    sum[q] = vec3(0.0);
    w[q] = 0.0;
  }
  for (int k = 0; k < n; ++k) {
    int r = r0 + k;
    for (int q = 7; q > 0; --q) w[q] = w[q - 1];
    w[0] = row_tap_weight(float(r), t0, s);
    vec3 t = texelFetch(t_src, ivec2(clamp(x0 + r, 0, hi), p.y), 0).rgb;
    for (int q = 0; q < 8; ++q) sum[q] += w[q] * t;
  }
  float f[24];
  for (int q = 0; q < 8; ++q) {
    vec3 m = sum[q] / 32.0;
    f[3 * q] = m.r;
    f[3 * q + 1] = m.g;
    f[3 * q + 2] = m.b;
  }
  for (int i = 0; i < 6; ++i) c[i] = vec4(f[4 * i], f[4 * i + 1], f[4 * i + 2], f[4 * i + 3]);
}

// As a pass of one target: the first of the packed six.
vec4 fs_main(VsOut v) {
  vec4 c[6];
  fs_main(v, c);
  return c[0];
}
