// "p_bg_matte": the subject cut out: its colour freed of the old background
// and its final alpha. aux1 = packed masks, aux2 = blurred subject, aux3 =
// blurred background (both premultiplied); p0 = (edge, feather). The
// picture is read by texel.
// BG_PAIRS: aux1 the matte and its softened copy of "p_bg_soft" instead,
// without strokes.
// BG_FLAT: where the matte is 0 or 1 and stays so: the blurred colours are
// not read (the cut-out is the picture there). BG_FLAT_MATTE (with it): the
// matte and its softened copy are both the refined matte (aux4, by texel).
// BG_COLOUR: the cut-out over the colour p1 at once, as "p_bg_final" lays it.
// BG_PICTURE: the cut-out over the placed picture (aux4) at once, matched in
// light by p0.z as "p_bg_final" matches it (aux5 its blur, aux6 the old
// background's).
#if defined(BG_PICTURE) || defined(BG_FLAT_MATTE)
layout(binding = 4) uniform sampler2D t_aux4;
#endif
#ifdef BG_PICTURE
layout(binding = 5) uniform sampler2D t_aux5;
layout(binding = 6) uniform sampler2D t_aux6;
#endif

vec4 fs_main(VsOut v) {
  vec4 S = texelFetch(t_src, ivec2(v.pos.xy), 0);
#if defined(BG_FLAT_MATTE)
  float mr = texelFetch(t_aux4, ivec2(v.pos.xy), 0).r;
  vec4 PK = vec4(mr, 0.0, 0.0, mr);
#elif defined(BG_PAIRS)
  ivec2 px = ivec2(v.pos.xy);
  vec4 pair = texelFetch(t_aux1, ivec2(px.x / 2, px.y), 0);
  vec2 mm = px.x % 2 == 0 ? pair.xy : pair.zw;
  vec4 PK = vec4(mm.x, 0.0, 0.0, mm.y);
#else
  vec4 PK = texture(t_aux1, v.uv);
#endif
#ifdef BG_FLAT
  vec4 fg = vec4(0.0), bgb = vec4(0.0);
#else
  vec4 fg = texture(t_aux2, v.uv), bgb = texture(t_aux3, v.uv);
#endif
  float a = clamp((PK.x - 0.5 + 0.35 * u.p0.x) / 0.4 + 0.5, 0.0, 1.0);
  float t = PK.y;
  vec3 est = fg.rgb / max(fg.a, 0.001);
  vec3 B = bgb.a > 0.001 ? bgb.rgb / bgb.a : S.rgb;
  vec3 eb = est - B;
  float sep = dot(eb, eb);
  if (a > 0.0 && a < 1.0 && sep > 0.00001) {
    float ac = clamp(dot(S.rgb - B, eb) / sep, 0.0, 1.0);
    a = mix(a, ac, smoothstep(0.0004, 0.004, sep) * mix(0.85, 1.0, t) * (1.0 - 0.5 * abs(2.0 * a - 1.0)));
  }
  a = mix(a, smoothstep(0.3, 0.75, a), t);
  a = max(a, PK.z);
  vec3 c = S.rgb;
  if (a > 0.0 && a < 1.0) {
    c = max((S.rgb - (1.0 - a) * B) / max(a, 0.3), vec3(0.0));
    c = mix(c, est, clamp((1.0 - a) * (1.0 - a) * mix(0.6, 0.9, t), 0.0, 1.0));
  }
  float alpha = u.p0.y > 0.0 ? a * smoothstep(0.5, 0.5 + 0.5 * u.p0.y, PK.w) : a;
#if defined(BG_COLOUR)
  return vec4(mix(u.p1.rgb, c, alpha), 1.0);
#elif defined(BG_PICTURE)
  vec3 bg = texture(t_aux4, v.uv).rgb;
  if (u.p0.z > 0.0) {
    vec4 bm = texture(t_aux6, v.uv);
    vec3 bw = bm.rgb / max(bm.a, 0.001), fw = texture(t_aux5, v.uv).rgb;
    bg *= mix(vec3(1.0), clamp((bw + 0.01) / (fw + 0.01), vec3(0.4), vec3(2.5)), 0.85 * u.p0.z);
  }
  return vec4(mix(bg, c, alpha), 1.0);
#else
  return vec4(c, alpha);
#endif
}
