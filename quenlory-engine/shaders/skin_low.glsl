// "skin_low": the smoothed base (t_src = encoded blur, aux1/aux2 = local and
// wide skin colour, aux3 = packed masks) with shine and tone evened; alpha =
// how much detail to keep. p0 = (smooth, texture, shine, even); with
// flags.w no spots. SKIN_PACKED: t_src holds E2 as the second three halves
// of "skin_blur"'s packing.
// The spots' strength at v (SKIN_SPOT_AT may read it elsewhere).
#ifndef SKIN_SPOT_AT
#define SKIN_SPOT_AT(v) texture(t_aux3, v.uv).g
#endif
// The textures read: the blurs, the local and the wide skin colour.
#ifndef SKIN_LOW_BLURS
#define SKIN_LOW_BLURS t_src
#define SKIN_LOW_LOCAL t_aux1
#define SKIN_LOW_WIDE t_aux2
#endif

// The base at v from pt, the second blur there.
vec4 skin_base_of(VsOut v, vec3 pt) {
  vec4 c1 = texture(SKIN_LOW_LOCAL, v.uv), c2 = texture(SKIN_LOW_WIDE, v.uv);
  vec3 b = c1.rgb / max(c1.a, 0.000001), w = c2.rgb / max(c2.a, 0.000001);
  float spot = u.flags.w > 0.5 ? 0.0 : SKIN_SPOT_AT(v);
  float sm = u.p0.x, sh = u.p0.z, ev = u.p0.w;
  vec3 mid = pt - b;
  float strong = smoothstep(0.07, 0.17, abs(luma(mid)));
  mid *= 1.0 - max(0.9 * sm * (1.0 - 0.55 * strong), spot);
  vec3 r = b + mid;
  float over = luma(r) - luma(w);
  float pale = (r.r - r.b) / max(r.r, 0.05) - (w.r - w.b) / max(w.r, 0.05);
  float t = sh * (1.0 - smoothstep(-0.03, 0.03, pale));
  float q = max(over - 0.015, 0.0);
  float cut = 0.9 * q * q / (q + 0.02);
  float lr = luma(r);
  vec3 flat_c = w * (lr - cut * t) / max(luma(w), 0.001);
  r = mix(r * (lr - cut * t) / max(lr, 0.001), flat_c, 0.9 * t * smoothstep(0.0, 0.06, q));
  float keep = 1.0 - 0.5 * t * smoothstep(0.02, 0.1, q);
  vec3 e = w * luma(r) / max(luma(w), 0.001);
  r = mix(r, e, 0.55 * ev * (1.0 - strong));
  r += vec3((luma(w) - luma(b)) * 0.3 * ev * (1.0 - strong));
  return vec4(r, keep);
}

vec4 skin_base(VsOut v) {
#ifdef SKIN_PACKED
  vec4 ep = texelFetch(SKIN_LOW_BLURS, ivec2(v.pos.xy), 0);
  vec3 pt = vec3(unpack2(ep.y).y, unpack2(ep.z));
#else
  vec3 pt = texture(SKIN_LOW_BLURS, v.uv).rgb;
#endif
  return skin_base_of(v, pt);
}

// SKIN_BASE_ONLY: the base for another pass's fs_main.
#ifndef SKIN_BASE_ONLY
vec4 fs_main(VsOut v) { return skin_base(v); }
#endif
