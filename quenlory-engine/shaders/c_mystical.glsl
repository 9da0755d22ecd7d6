// "c_mystical": a soft luminous glow with contrast, warmth and colour.
// aux1, aux2 = two blurs of the source; p0 = (amount, shadows, warmth, saturation).
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  float A = u.p0.x;
  vec3 g = mix(texture(t_aux1, v.uv).rgb, texture(t_aux2, v.uv).rgb, 0.5);
  vec3 e = enc3(max(s.rgb, vec3(0.0)));
  vec3 ge = enc3(max(g, vec3(0.0)));
  float l = enc1(luma(max(s.rgb, vec3(0.0))));
  vec3 sc = vec3(1.0) - (vec3(1.0) - min(e, vec3(1.0))) * (vec3(1.0) - 0.55 * min(ge, vec3(1.0)));
  sc += max(e - vec3(1.0), vec3(0.0));
  float k = mix(1.0, smoothstep(0.05, 0.5, l), u.p0.y);
  vec3 c = dec3(mix(e, sc, A * k)) * exp2(-0.25 * A);
  float n = enc1(luma(max(c, vec3(0.0))));
  if (A > 0.0 && n > 0.0 && n < 1.0) {
    // One power for either side (llvmpipe works out both sides of a choice).
    float q = 1.0 + 0.45 * A;
    bool low = n < 0.46;
    float k = pow(low ? n / 0.46 : (1.0 - n) / 0.54, q);
    n = low ? 0.46 * k : 1.0 - 0.54 * k;
  }
  c = warm(scale_luma(c, dec1(n)), 0.4 * u.p0.z * A);
  vec3 L = to_lab(c);
  L.yz *= 1.0 + 0.7 * u.p0.w * A;
  return vec4(from_lab(L), s.a);
}
