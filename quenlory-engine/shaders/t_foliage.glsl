// "t_foliage": hue and richness of greenery in LCh; p0.xy = (amount, hue).
float hdist(float x, float at) { return mod(x - at + 540.0, 360.0) - 180.0; }

vec4 fs_main(VsOut v) {
  vec4 s = texelFetch(t_src, ivec2(v.pos.xy), 0);
  float amt = u.p0.x;
  vec3 h = to_lch(s.rgb);
  float x = hdist(degrees(h.z), 125.0) / 42.0;
  float w = exp(-x * x) * smoothstep(0.015, 0.05, h.y);
  h.z += radians(45.0 * u.p0.y) * w;
  if (amt > 0.0) {
    float sh = 1.0 - smoothstep(0.35, 0.8, h.x);
    h.y *= 1.0 + amt * w * (0.4 + 1.1 * sh) * (1.0 - smoothstep(0.12, 0.22, h.y));
    h.x *= 1.0 + amt * w * (0.06 * sh - 0.07 * smoothstep(0.55, 0.85, h.x));
    h.z -= radians(clamp(hdist(degrees(h.z), 118.0), -12.0, 12.0)) * 0.45 * amt * w;
  } else {
    h.y *= 1.0 + 0.8 * amt * w;
    h.x *= 1.0 + 0.05 * amt * w;
  }
  return vec4(from_lch(h), s.a);
}
