// "sky_thin": fine structure against the sky (branches, wires, masts): the
// seen colours (source) against the sky estimate (aux1), their wide (aux2)
// and narrow (aux3) blurs; the water's ripple in green.
vec4 fs_main(VsOut v) {
  vec3 c = texture(t_src, v.uv).rgb;
  vec3 bb = texture(t_aux1, v.uv).rgb, nb = texture(t_aux2, v.uv).rgb;
  vec3 db = c - bb, dn = c - nb;
  float dl = luma(dn);
  float dc = length(db - vec3(luma(db)));
  float dcn = length(dn - vec3(dl));
  float thin = max(max(smoothstep(0.07, 0.2, -dl), smoothstep(0.06, 0.12, dc) * smoothstep(0.03, 0.08, dcn)),
                   smoothstep(0.1, 0.22, dl) * smoothstep(0.1, 0.2, luma(db)));
  // Lighter than, or of another colour than, the sky behind.
  vec3 df = c - texture(t_aux3, v.uv).rgb;
  float cc = length(c - vec3(luma(c)));
  float cb = length(bb - vec3(luma(bb)));
  thin = max(thin, smoothstep(0.03, 0.08, length(df)) *
                       max(smoothstep(0.04, 0.1, luma(db)),
                           smoothstep(0.04, 0.09, dc) * smoothstep(1.0, 1.4, cc / (cb + 0.01))));
  float ripple = clamp(enc1(luma(dec3(c))) - luma(nb), -0.12, 0.12);
  return vec4(thin, ripple, 0.0, 1.0);
}
