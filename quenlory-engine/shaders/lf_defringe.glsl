// "lf_defringe": purple and green fringes along edges (aux1: the luma range
// at the picture's size, read by texel) lose chroma down to what their
// surroundings (aux2: the edge-free Lab mean) carry, at unchanged luminance;
// p0.x the strength.
float lf_sector(float hue, float a, float hw) {
  float d = abs(mod(hue - a + PI, 2.0 * PI) - PI);
  return 1.0 - smoothstep(0.6 * hw, hw, d);
}
vec4 fs_main(VsOut v) {
  // The picture and the range at the pixel's own texel.
  ivec2 p = clamp(ivec2(v.pos.xy), ivec2(0), textureSize(t_src, 0) - 1);
  vec4 s = texelFetch(t_src, p, 0);
  vec2 g = texelFetch(t_aux1, p, 0).rg;
  vec3 L = to_lab(max(s.rgb, vec3(0.0)));
  float c = length(L.yz);
  vec4 wb = texture(t_aux2, v.uv);
  vec3 W = wb.rgb / max(wb.a, 0.0001);
  float edge = smoothstep(0.18, 0.45, g.y - g.x);
  float hue = 0.0;
  if (c > 0.0001) {
    float h = atan(L.z, L.y);
    hue = max(lf_sector(h, radians(312.0), radians(48.0)), lf_sector(h, radians(150.0), radians(38.0)));
  }
  float own = max(dot(W.yz, L.yz) / max(c, 0.0001), 0.0);
  float k = u.p0.x * edge * hue * smoothstep(0.008, 0.04, c - 1.1 * own);
  float keep = min(1.0, (0.6 * own + 0.004) / max(c, 0.0001));
  vec3 fixed_ = scale_luma(from_lab(vec3(L.x, L.yz * keep)), luma(s.rgb));
  return vec4(mix(s.rgb, fixed_, k), s.a);
}
