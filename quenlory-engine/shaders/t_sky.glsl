// "t_sky": the foreground with the old sky's colour taken out of the
// semi-transparent matte edges, as the foreground colour behind the mix of
// the sky (aux2) and foreground (aux3) estimates; relit with the new sky's
// colour and haze by depth and its water tinted by the sky's reflection
// (aux5 when flags.y); the placed new sky, calmed ("sky_calm", aux6),
// mixed over it by the matte; then into the picture by the amount. aux1 =
// (matte, ripple, wet, depth), aux6 and the source are of the target's
// size, aux4 the sky statistics. SKY_DECON: the foreground with the old sky
// taken out, alone.
layout(binding = 4) uniform sampler2D t_aux4;
layout(binding = 5) uniform sampler2D t_aux5;
layout(binding = 6) uniform sampler2D t_aux6;

vec3 decon(vec3 s, float a, vec2 uv) {
  if (!(a > 0.003)) return s;
  vec3 E2 = texture(t_aux2, uv).rgb, E3 = texture(t_aux3, uv).rgb;
  vec3 e = enc3(max(s, vec3(0.0)));
  vec3 own = clamp_w((e - a * E2) / max(1.0 - a, 0.12), vec3(0.0), max(E3 * 1.35 + 0.05, vec3(0.0)));
  own = mix(own, E3, smoothstep(0.35, 0.85, a));
  return mix(s, dec3(own), smoothstep(0.003, 0.06, a));
}

vec4 st(int i) { return texelFetch(t_aux4, ivec2(i, 0), 0); }

// The foreground s relit, m = (matte, ripple, wet, depth).
vec3 lit(vec3 s, vec4 m, vec2 uv) {
  float a = m.r;
  float d = u.flags.z > 0.5 ? m.a : 0.5;
  vec3 haze = st(3).rgb;
  vec3 c = s * mix(vec3(1.0), st(2).rgb, u.p0.w * (0.45 + 0.55 * d));
  float far = smoothstep(0.6, 1.0, d) * (1.0 - a) *
              (u.flags.w > 0.5 ? 1.0 - smoothstep(0.1, 0.5, m.b) : 1.0);
  c = mix(c, haze, u.p0.w * u.p1.x * 0.4 * far);
  c = mix(c, haze * luma(max(c, vec3(0.0))) / max(luma(haze), 0.001), u.p0.w * 0.45 * far);
  float wt = smoothstep(0.12, 0.55, m.b) * (1.0 - a);
  if (u.flags.y > 0.5 && wt > 0.0) {
    float line = st(1).a;
    vec3 nw = st(1).rgb;
    vec2 wh = max(u.size.xy, vec2(1.0));
    vec3 r = texture(t_aux5, uv + vec2(0.15 * wh.y / wh.x, 1.0) * m.g * 0.12).rgb;
    float fres = mix(0.85, 0.4, sat((uv.y - line) / max(1.0 - line, 0.05)));
    vec3 k = nw / max(st(0).rgb, vec3(0.02)) * pow(max(r, vec3(0.001)) / max(nw, vec3(0.02)), vec3(0.35));
    float kl = max(luma(k), 0.001);
    vec3 k2 = clamp(k / kl, 0.55, 1.8) * clamp(sqrt(kl), 0.8, 1.2);
    c = mix(c, c * k2, wt * u.p2.y * fres);
  }
  return c;
}

vec4 fs_main(VsOut v) {
  vec4 s = texelFetch(t_src, ivec2(v.pos.xy), 0);
  vec4 m = texelFetch(t_aux1, ivec2(v.pos.xy), 0);
  vec3 fg = decon(s.rgb, m.r, v.uv);
#ifdef SKY_DECON
  return vec4(fg, s.a);
#else
  vec3 sky = texelFetch(t_aux6, ivec2(v.pos.xy), 0).rgb;
  vec3 c = mix(lit(fg, m, v.uv), sky, m.r);
  return vec4(mix(s.rgb, c, u.p0.x), s.a);
#endif
}
