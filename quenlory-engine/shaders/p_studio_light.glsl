// "p_studio_light": the picture shaded by lamp setups over the normals
// (aux1), with the background estimate (aux2) and the matte (aux3,
// flags.z). p0 = (amount, background, setup, gobo), p1/p2 = lamp colours,
// p3.xy = lamp direction. The setup (STUDIO_RIM, STUDIO_SPLIT, STUDIO_TOP,
// STUDIO_TWO, else soft) and gobo (GOBO_WINDOW, GOBO_BLINDS, GOBO_LEAVES,
// else none) are switches, so only their own code runs. STUDIO_BARE draws
// where the matte is 0: there the picture is only darkened.
float wrap_l(vec3 n, vec3 l, float k) { return max((dot(n, normalize(l)) + k) / (1.0 + k), 0.0); }

float gobo(vec2 uv, vec2 dir) {
  vec2 p = (uv - 0.5) * u.size.xy / max(u.size.x, u.size.y);
  float c = dir.y, s = -dir.x;
  p = vec2(c * p.x - s * p.y, s * p.x + c * p.y);
  float e = 0.012;
#if defined(GOBO_WINDOW)
  {
    vec2 q = abs(fract(p * vec2(2.2, 1.6) + 0.5) - 0.5);
    float bars = min(smoothstep(0.03, 0.03 + 2.0 * e, q.x), smoothstep(0.03, 0.03 + 2.0 * e, q.y));
    return bars * (1.0 - smoothstep(0.45, 0.62, abs(p.x + 0.05))) *
           (1.0 - smoothstep(0.38, 0.55, abs(p.y)));
  }
#elif defined(GOBO_BLINDS)
  float q = fract(14.0 * p.y);
  return smoothstep(0.25, 0.25 + 14.0 * e, q) * (1.0 - smoothstep(0.75, 0.75 + 14.0 * e, q));
#else
  return smoothstep(0.42, 0.58, fbm2(7.0 * p + 3.1) + 0.15 * fbm2(21.0 * p));
#endif
}

float gobo_gain(vec2 uv, vec2 dir) {
#if defined(GOBO_WINDOW) || defined(GOBO_BLINDS) || defined(GOBO_LEAVES)
  return mix(0.35, 1.0, gobo(uv, dir));
#else
  return 1.0;
#endif
}

float dark_gain(float gp) {
  float back = u.p0.y, amount = u.p0.x;
  return mix(1.0, 0.05, clamp(1.1 * back, 0.0, 1.0) * (0.75 + 0.25 * back)) * mix(1.0, gp, amount);
}

vec4 fs_main(VsOut v) {
  vec4 S = texture(t_src, v.uv);
#if defined(STUDIO_BARE)
  return vec4(S.rgb * dark_gain(gobo_gain(v.uv, u.p3.xy)), S.a);
#endif
  bool hasM = u.flags.z > 0.5;
  float a = hasM ? clamp(texture(t_aux3, v.uv).r, 0.0, 1.0) : 1.0;
  vec2 mg = 0.03 * max(u.size.x, u.size.y) / u.size.xy;
  vec4 Nw = texture(t_aux1, v.uv);
  vec3 n = normalize(texture(t_aux1, clamp(v.uv, mg, 1.0 - mg)).xyz);
  vec3 B = vec3(0.0);
  vec3 Sp = S.rgb;
  if (hasM) {
    vec4 bg = texture(t_aux2, v.uv);
    B = bg.rgb;
    a *= 1.0 - (1.0 - smoothstep(0.03, 0.1, length(enc3(max(S.rgb, vec3(0.0))) - enc3(max(B, vec3(0.0)))))) *
                   smoothstep(0.25, 0.55, bg.a);
    if (a > 0.02 && a < 0.98)
      Sp = mix(S.rgb, clamp((S.rgb - (1.0 - a) * B) / max(a, 0.5), vec3(0.0), max(S.rgb, B) * 1.2 + 0.02),
               smoothstep(0.35, 0.7, a));
  }
  vec2 dir = u.p3.xy;
  float l = luma(max(Sp, vec3(0.0)));
  float side = dir.x < 0.0 ? -1.0 : 1.0;
  float edge = 1.0 - n.z;
  float toward = dot(n.xy, dir);
  vec3 CA = u.p1.xyz, CB = u.p2.xyz;
  vec3 k = vec3(1.0), added = vec3(0.0);
#if defined(STUDIO_RIM)
  {
    float r = smoothstep(0.12, 0.75, toward) * smoothstep(0.03, 0.45, edge) * (1.0 - smoothstep(0.6, 0.96, Nw.w));
    k = vec3(0.62 + 0.1 * wrap_l(n, vec3(0.0, 0.0, 1.0), 0.2));
    vec3 own = mix(vec3(1.0), clamp(max(Sp, vec3(0.0)) / max(l, 0.01), vec3(0.0), vec3(3.0)),
                   0.45 * smoothstep(0.0, 0.08, l));
    added = CA * own * r * (0.1 + 3.6 * l / (1.0 + 1.2 * l));
  }
#elif defined(STUDIO_SPLIT)
  {
    float d = smoothstep(-0.12, 0.55, dot(n, normalize(vec3(side, 0.35 * dir.y, 0.12))));
    k = mix(vec3(0.17), 1.35 * CA, d);
  }
#elif defined(STUDIO_TOP)
  {
    float d = wrap_l(n, vec3(0.35 * dir.x, -1.0, 0.5), 0.25);
    k = CA * (0.30 + 1.5 * d * d);
  }
#elif defined(STUDIO_TWO)
  {
    float d = pow(wrap_l(n, vec3(dir, 0.2), 0.15), 2.0), e = pow(wrap_l(n, vec3(-dir, 0.2), 0.15), 2.0);
    vec3 gA = max(mix(vec3(1.0), CA, 1.6), vec3(0.0)), gB = max(mix(vec3(1.0), CB, 1.6), vec3(0.0));
    float inner = smoothstep(0.65, 0.95, a);
    k = 0.1 + 1.5 * gA * d + 0.45 * gB * e;
    added = (1.1 * gB * e * l * inner + 0.12 * gA * d * l) / (1.0 + 0.5 * l);
  }
#else
  {
    float d = wrap_l(n, vec3(0.85 * dir, 0.55), 0.45);
    k = CA * (0.42 + 1.05 * d * d);
  }
#endif
  vec3 lit = Sp * k + added;
  lit = lit / (1.0 + 0.6 * max(luma(lit) - max(l, 0.85), 0.0));
  float gp = gobo_gain(v.uv, dir);
  lit *= gp;
  float amount = u.p0.x, dk = dark_gain(gp);
  vec3 c = mix(Sp, lit, amount);
  if (!hasM) return vec4(c, S.a);
  if (a > 0.02 && a < 0.98)
    return vec4(mix(S.rgb * dk, c * a + (1.0 - a) * B * dk, smoothstep(0.35, 0.7, a)), S.a);
  return vec4(mix(S.rgb * dk, c, a), S.a);
}
