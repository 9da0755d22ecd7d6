// "mask_shape": one mask shape, kind = round(p1.x): 0 linear, 1 radial,
// 2 luminance range, 3 colour range, 4 depth range of aux1, 5 aux1 itself.
float range_ramp(float l) {
  return smoothstep_w(u.p0.x - u.p0.z, u.p0.x + u.p0.z, l) *
         (1.0 - smoothstep_w(u.p0.y - u.p0.z, u.p0.y + u.p0.z, l));
}

vec4 fs_main(VsOut v) {
  int kind = int(round(u.p1.x));
  float m = 1.0;
  if (kind == 0) {
    vec2 ab = u.p0.zw - u.p0.xy;
    float t = sat(dot(v.uv - u.p0.xy, ab) / max(dot(ab, ab), 1e-5));
    m = 1.0 - t * t * (3.0 - 2.0 * t);
  } else if (kind == 1) {
    vec2 d = v.uv - u.p0.xy;
    float c = cos(-u.p1.y), s = sin(-u.p1.y);
    d = vec2(d.x * c - d.y * s, d.x * s + d.y * c) / u.p0.zw;
    m = 1.0 - smoothstep_w(max(0.0, 1.0 - u.p1.z), 1.0, length(d));
  } else if (kind == 2) {
    m = range_ramp(enc1(luma(max(texture(t_src, v.uv).rgb, vec3(0.0)))));
  } else if (kind == 3) {
    float dist = length(to_lab(max(texture(t_src, v.uv).rgb, vec3(0.0))) - to_lab(u.p0.xyz));
    m = 1.0 - smoothstep_w(0.4 * u.p0.w, 0.4 * u.p0.w + 0.35 * u.p1.y + 0.01, dist);
  } else if (kind == 4) {
    m = range_ramp(texture(t_aux1, v.uv).r);
  } else if (kind == 5) {
    m = texture(t_aux1, v.uv).r;
  }
  return vec4(m, m, m, 1.0);
}
