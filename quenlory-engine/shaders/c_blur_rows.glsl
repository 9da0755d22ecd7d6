// "c_blur_rows": "c_blur_motion" along the rows (p0.x pixels), as the whole
// texels its bilinear taps read, for the 8 pixels 8 x ... 8 x + 7 at once:
// each texel of their span (p0.y texels from offset p0.z) is read once. The
// 8 colours go out packed, 24 channels in c[0..5] in pixel order.
// The weight of texel offset d: the two taps t0 + i s (i = 0 ... 31)
// around it, s above 1 apart, each shared with its neighbour texel.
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
  // sq: the sum for pixel x0 + q; wq: the weight of the texel read for it.
  vec3 s0 = vec3(0.0), s1 = vec3(0.0), s2 = vec3(0.0), s3 = vec3(0.0);
  vec3 s4 = vec3(0.0), s5 = vec3(0.0), s6 = vec3(0.0), s7 = vec3(0.0);
  float w0 = 0.0, w1 = 0.0, w2 = 0.0, w3 = 0.0, w4 = 0.0, w5 = 0.0, w6 = 0.0, w7 = 0.0;
  for (int k = 0; k < n; ++k) {
    int r = r0 + k;
    w7 = w6;
    w6 = w5;
    w5 = w4;
    w4 = w3;
    w3 = w2;
    w2 = w1;
    w1 = w0;
    w0 = row_tap_weight(float(r), t0, s);
    vec3 t = texelFetch(t_src, ivec2(clamp(x0 + r, 0, hi), p.y), 0).rgb;
    s0 += w0 * t;
    s1 += w1 * t;
    s2 += w2 * t;
    s3 += w3 * t;
    s4 += w4 * t;
    s5 += w5 * t;
    s6 += w6 * t;
    s7 += w7 * t;
  }
  c[0] = vec4(s0, s1.r) / 32.0;
  c[1] = vec4(s1.gb, s2.rg) / 32.0;
  c[2] = vec4(s2.b, s3) / 32.0;
  c[3] = vec4(s4, s5.r) / 32.0;
  c[4] = vec4(s5.gb, s6.rg) / 32.0;
  c[5] = vec4(s6.b, s7) / 32.0;
}

// As a pass of one target: the first of the packed six.
vec4 fs_main(VsOut v) {
  vec4 c[6];
  fs_main(v, c);
  return c[0];
}
