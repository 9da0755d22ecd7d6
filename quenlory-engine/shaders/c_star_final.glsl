// "c_star_final": rays (aux1) and halo (aux2) added; p0 = (amount, glow).
// STAR_RAYS_UP: the rays were made at a reduced size and are read back up
// bicubically.

#ifdef STAR_RAYS_UP
// sample_bicubic's colour in fewer reads: the four nearest texels gathered
// a channel at a time, the cross's four outer taps filtered by the sampler
// at the unclamped texel positions (the sampler clamps them to the edge).
vec3 rays_up(sampler2D tex, vec2 t) {
  vec2 n = vec2(textureSize(tex, 0));
  BicubicCross x = bicubic_cross(n, t);
  vec2 i = x.i, m = x.m;
  vec2 inv = 1.0 / n;
  // The corner the four nearest texels share.
  vec2 g = (i + 1.0) * inv;
  vec4 gr = textureGather(tex, g, 0), gg = textureGather(tex, g, 1), gb = textureGather(tex, g, 2);
  // Gather order: (i0, j1), (i1, j1), (i1, j0), (i0, j0).
  vec3 t00 = vec3(gr.w, gg.w, gb.w), t10 = vec3(gr.z, gg.z, gb.z);
  vec3 t01 = vec3(gr.x, gg.x, gb.x), t11 = vec3(gr.y, gg.y, gb.y);
  vec3 centre = mix(mix(t00, t10, m.x), mix(t01, t11, m.x), m.y);
  vec3 left = textureLod(tex, (vec2(i.x - 1.0, i.y + m.y) + 0.5) * inv, 0.0).rgb;
  vec3 right = textureLod(tex, (vec2(i.x + 2.0, i.y + m.y) + 0.5) * inv, 0.0).rgb;
  vec3 up = textureLod(tex, (vec2(i.x + m.x, i.y - 1.0) + 0.5) * inv, 0.0).rgb;
  vec3 down = textureLod(tex, (vec2(i.x + m.x, i.y + 2.0) + 0.5) * inv, 0.0).rgb;
  vec3 sum = centre * x.k0 + left * x.k1 + right * x.k2 + up * x.k3 + down * x.k4;
  sum /= x.k0 + x.k1 + x.k2 + x.k3 + x.k4;
  vec3 lo = min(min(t00, t10), min(t01, t11)), hi = max(max(t00, t10), max(t01, t11));
  vec3 k = 0.25 * (hi - lo);
  return clamp(sum, lo - k, hi + k);
}
#endif

vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
#ifdef STAR_RAYS_UP
  vec3 rays = rays_up(t_aux1, v.uv);
#else
  vec3 rays = texture(t_aux1, v.uv).rgb;
#endif
  vec3 halo = texture(t_aux2, v.uv).rgb;
  return vec4(s.rgb + rays * 2.8 * u.p0.x + halo * 3.0 * u.p0.y * u.p0.x, s.a);
}
