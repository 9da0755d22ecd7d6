// "wide_mix": the bilinear sample at the centre of each texel of a copy
// shrunk p0.xy times, from the two by two source texels it reads, kept at
// (2x, 2y) ... (2x + 1, 2y + 1) of t_src.
vec4 fs_main(VsOut v) {
  ivec2 o = ivec2(v.pos.xy);
  vec2 t = fract((vec2(o) + 0.5) * u.p0.xy - 0.5);
  ivec2 q = 2 * o;
  vec4 top = mix(texelFetch(t_src, q, 0), texelFetch(t_src, q + ivec2(1, 0), 0), t.x);
  vec4 low = mix(texelFetch(t_src, q + ivec2(0, 1), 0), texelFetch(t_src, q + ivec2(1, 1), 0), t.x);
  return mix(top, low, t.y);
}
