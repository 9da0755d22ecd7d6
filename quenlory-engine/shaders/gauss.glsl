// "gauss": one direction of a separable Gaussian; p0 = (step, sigma). At most
// 24 taps a side: wide kernels spread them out and lean on linear filtering.
vec4 fs_main(VsOut v) {
  vec2 dir = u.p0.xy;
  float sigma = max(u.p0.z, 0.5);
  float rf = ceil(2.4 * sigma);
  int r = int(min(rf, 24.0));
  float stride = rf / float(r);
  vec4 sum = texture(t_src, v.uv);
  float wsum = 1.0;
  for (int i = 1; i <= r; ++i) {
    float d = float(i) * stride;
    float k = exp(-0.5 * d * d / (sigma * sigma));
    sum += k * (texture(t_src, v.uv + dir * d) + texture(t_src, v.uv - dir * d));
    wsum += 2.0 * k;
  }
  return sum / wsum;
}
