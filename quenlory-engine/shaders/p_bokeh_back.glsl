// "p_bokeh_back": the bokeh (aux1, blur in alpha) blended into the picture
// behind the subject (aux3, flags.z), its edge freed of the background (aux2).
// p0 = (largest radius, reduction). The picture is read by texel.
// P_BACK_BARE: where the matte is 0, the bokeh over the picture alone.
// BACK_GRID: the bokeh's texels lie on a grid of their own, read at
// p1.xy uv + p1.zw.
vec4 fs_main(VsOut v) {
  vec4 S = texelFetch(t_src, ivec2(v.pos.xy), 0);
#ifdef BACK_GRID
  vec4 G = texture(t_aux1, v.uv * u.p1.xy + u.p1.zw);
#else
  vec4 G = texture(t_aux1, v.uv);
#endif
  float k = u.p0.y;
  float t = smoothstep(0.25 * k, 1.3 * k, G.a * u.p0.x);
#ifdef P_BACK_BARE
  return vec4(mix(S.rgb, G.rgb, t), S.a);
#else
  vec3 SB = texture(t_aux2, v.uv).rgb;
  float a = u.flags.z > 0.5 ? clamp(texture(t_aux3, v.uv).r, 0.0, 1.0) : 0.0;
  vec3 bg = mix(a > 0.02 ? SB : S.rgb, G.rgb, t);
  if (a <= 0.0) return vec4(bg, S.a);
  vec3 own = clamp_w((S.rgb - (1.0 - a) * SB) / max(a, 0.15), min(S.rgb, vec3(0.0)), max(1.6 * S.rgb, SB));
  own = mix(S.rgb, own, (1.0 - a) * smoothstep(0.0, 0.2, a));
  return vec4(mix(bg, own, a), S.a);
#endif
}
