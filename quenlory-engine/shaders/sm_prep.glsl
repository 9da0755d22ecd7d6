// "sm_prep": encoded luma and its square, the moments of the guided filter.
// Its other per-pixel steps build from this body too, on pixel pairs two a
// texel (xy, zw), u.size the picture's size:
//   SM_PACKED  the moments of rows 2y and 2y + 1 in one texel;
//   SM_LUMA4   the encoded luma alone of rows 4y ... 4y + 3 in one texel;
//   SM_TO_X    pairs one above the other (t_src) to pairs side by side;
//   SM_TO_Y    pairs side by side to pairs one above the other;
//   SM_APPLY   blurred coefficients one above the other applied to the picture (t_aux1);
//   SM_APPLY_UV  the same from coefficients (xy) of any size, sampled by uv.
vec2 moments(vec3 c) {
  float l = enc1(luma(max(c, vec3(0.0))));
  return vec2(l, l * l);
}

// Pixel p of a picture kept in pairs one above the other, or side by side.
vec2 pair_half(ivec2 p, bool above) {
  vec4 t = texelFetch(t_src, above ? ivec2(p.x, p.y >> 1) : ivec2(p.x >> 1, p.y), 0);
  return ((above ? p.y : p.x) & 1) != 0 ? t.zw : t.xy;
}

vec4 fs_main(VsOut v) {
  ivec2 f = ivec2(v.pos.xy);
  ivec2 last = ivec2(u.size.xy) - 1;
#if defined(SM_PACKED)
  return vec4(moments(texelFetch(t_src, ivec2(f.x, 2 * f.y), 0).rgb),
              moments(texelFetch(t_src, ivec2(f.x, min(2 * f.y + 1, last.y)), 0).rgb));
#elif defined(SM_LUMA4)
  vec4 l;
  for (int i = 0; i < 4; ++i)
    l[i] = moments(texelFetch(t_src, ivec2(f.x, min(4 * f.y + i, last.y)), 0).rgb).x;
  return l;
#elif defined(SM_TO_X)
  return vec4(pair_half(ivec2(2 * f.x, f.y), true),
              pair_half(ivec2(min(2 * f.x + 1, last.x), f.y), true));
#elif defined(SM_TO_Y)
  return vec4(pair_half(ivec2(f.x, 2 * f.y), false),
              pair_half(ivec2(f.x, min(2 * f.y + 1, last.y)), false));
#elif defined(SM_APPLY) || defined(SM_APPLY_UV)
#ifdef SM_APPLY_UV
  vec2 k = texture(t_src, v.uv).xy;
#else
  vec2 k = pair_half(f, true);
#endif
  float l = moments(texture(t_aux1, v.uv).rgb).x;
  float grey = max(k.x * l + k.y, 0.0);
  return vec4(grey, grey, grey, 1.0);
#else
  return vec4(moments(texture(t_src, v.uv).rgb), 0.0, 1.0);
#endif
}
