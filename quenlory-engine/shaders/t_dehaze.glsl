// "t_dehaze": the haze model inverted through the transmission (aux1, from the
// dark channel) with the haze colour (aux2); a negative amount adds haze.
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  float amt = u.p0.x;
  float dark = texture(t_aux1, v.uv).r;
  vec3 A = texture(t_aux2, vec2(0.5)).rgb;
  vec3 c = s.rgb;
  if (amt > 0.0) {
    float t = clamp(1.0 - 0.95 * amt * dark, 0.15, 1.0);
    // Open sky close to the haze colour keeps its value.
    float near = length(enc3(max(c, vec3(0.0))) - enc3(A));
    t = min(1.0, t * max(0.16 / max(near, 0.001), 1.0));
    // Warm skin hues keep theirs.
    vec3 S0 = to_lab(max(s.rgb, vec3(0.0)));
    float ch = length(S0.yz);
    float hq = ((ch > 1e-7 ? atan(S0.z, S0.y) : 0.0) - 0.8) / 0.55;
    t = mix(t, 1.0, 0.85 * exp(-hq * hq) * smoothstep(0.02, 0.045, ch));
    c = max((c - A) / t + A, vec3(0.0));
    c = mix(s.rgb, c, 0.9);
    vec3 L = to_lab(c);
    c = from_lab(vec3(L.x, L.yz * (1.0 + 0.35 * amt * (1.0 - t)))) * exp2(-0.1 * amt);
    // Lightness may drop by at most 0.05 x amount.
    vec3 P = to_lab(max(c, vec3(0.0)));
    if (P.x < S0.x - 0.05 * amt) {
      P.x = S0.x - 0.05 * amt;
      c = from_lab(P);
    }
    // Gamut guard against Rec.709.
    c = max(c, vec3(0.0));
    vec3 q = vec3(dot(c, vec3(1.6605, -0.5876, -0.0728)), dot(c, vec3(-0.1246, 1.1329, -0.0083)),
                  dot(c, vec3(-0.0182, -0.1006, 1.1187)));
    float mn = min(q.r, min(q.g, q.b));
    float y = luma(c);
    if (mn < -0.04) c = mix(c, vec3(y), clamp((mn + 0.04) / (mn - y), 0.0, 1.0));
  } else {
    c = mix(c, A * 0.9, -amt * 0.6 * smoothstep(0.0, 0.7, dark + 0.25));
  }
  return vec4(max(c, vec3(0.0)), s.a);
}
