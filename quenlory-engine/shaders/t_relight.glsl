// "t_relight": near and far parts of the scene brightened or darkened by
// depth (aux1 when flags.z, else the top of the frame is far), lifted light
// rolling off below white; p0 = (near, far, depth, smooth), p1.xy warmths.
// flags.z 2: aux1 holds the depth guide's coefficients blurred across, rows
// 2y and 2y + 1 one above the other in texel y; their blur down at sigma
// p6.x (whole texels, clamped to the edge, as "sm_turn" SM_FOLLOW) applied
// to the encoded luma l gives the depth.
float followed_depth(ivec2 o, float l) {
  int last = int(u.size.y) - 1;
  int tlast = last >> 1;
  float sigma = max(u.p6.x, 0.5);
  int rf = int(ceil(2.4 * sigma));
  int t0 = (o.y - rf) >> 1;
  float d = float(2 * t0 - o.y);
  float q2 = exp(-1.0 / (sigma * sigma));
  float k = exp(-0.5 * d * d / (sigma * sigma));
  float kr = exp(-0.5 * (2.0 * d + 1.0) / (sigma * sigma));
  float rff = float(rf);
  bool odd_end = (last & 1) != 0;
  vec2 sum = vec2(0.0);
  float wsum = 0.0;
  for (int i = 0; i <= rf; ++i) {
    int t = t0 + i;
    vec4 a = texelFetch(t_aux1, ivec2(o.x, clamp(t, 0, tlast)), 0);
    for (int h = 0; h < 2; ++h) {
      int row = 2 * t + h;
      float w = abs(float(row - o.y)) <= rff ? k : 0.0;
      bool second = row < 0 ? false : row > last ? odd_end : h != 0;
      sum += w * (second ? a.zw : a.xy);
      wsum += w;
      k *= kr;
      kr *= q2;
    }
  }
  vec2 m = sum / wsum;
  return sat(m.x * l + m.y);
}

vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  vec3 c = s.rgb;
  float l = enc1(luma(max(c, vec3(0.0))));
  float depth = 1.0 - v.uv.y;
  if (u.flags.z > 1.5) {
    depth = followed_depth(ivec2(v.pos.xy), l);
  } else if (u.flags.z > 0.5) {
    depth = texture(t_aux1, v.uv).r;
  }
  float w = mix(0.05, 0.6, u.p0.w);
  if (abs(w) < 1e-5) w = 1e-5;
  float far = smoothstep_w(u.p0.z - w / 2.0, u.p0.z + w / 2.0, depth);
  float near = 1.0 - far;
  float ev = 2.0 * (u.p0.x * near + u.p0.y * far);
  if (ev > 0.0) ev *= mix(1.0, 0.75, smoothstep(0.6, 1.0, l));
  c *= exp2(clamp(ev, -12.0, 12.0));
  float e = enc1(luma(max(c, vec3(0.0))));
  if (ev > 0.0 && e > 0.8) c = scale_luma(c, dec1(0.8 + 0.2 * (1.0 - exp(-(e - 0.8) / 0.2))));
  return vec4(warm(c, 0.6 * (u.p1.x * near + u.p1.y * far)), s.a);
}
