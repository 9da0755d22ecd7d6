// "c_bright": the bright parts of the picture; p0 = (mode, value).
// BRIGHT_DOWN: those of the picture shrunk for a wide blur, each texel the
// mean of the f x f pixels (p1.x = f) around its centre, p1.yz pixels a texel
// apart, as "blur_down" without a margin.
vec4 bright(vec4 s) {
  float l = enc1(max(luma(s.rgb), 0.0));
  int mode = int(round(u.p0.x));
  if (mode == 0) {
    float th = mix(0.6, 0.98, u.p0.y);
    return vec4(s.rgb * smoothstep(th, th + 0.08, l), s.a);
  }
  if (mode == 1) return vec4(s.rgb * smoothstep(0.45, 0.95, l), s.a);
  if (mode == 2) return vec4(s.rgb * smoothstep(0.8, 1.0, l), s.a);
  float g = smoothstep(0.75, 1.0, l);
  return vec4(g, g, g, 1.0);
}

vec4 fs_main(VsOut v) {
#ifdef BRIGHT_DOWN
  ivec2 hi = textureSize(t_src, 0) - 1;
  int f = int(u.p1.x);
  vec2 at = (floor(v.pos.xy) + 0.5) * u.p1.yz;
  ivec2 p0 = ivec2(floor(at - 0.5 * float(f) + 0.5));
  vec4 sum = vec4(0.0);
  for (int y = 0; y < f; ++y) {
    int py = clamp(p0.y + y, 0, hi.y);
    for (int x = 0; x < f; ++x)
      sum += bright(texelFetch(t_src, ivec2(clamp(p0.x + x, 0, hi.x), py), 0));
  }
  return sum / float(f * f);
#else
  return bright(texture(t_src, v.uv));
#endif
}
