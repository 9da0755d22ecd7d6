// "dn_in": the picture in Lab.
// DN_PAIRS: two columns a texel, as the rounds of whole steps and the
// recombination read it: texel k of a row holds columns 2 (k - e) and the
// next (clamped to the picture) as pack2 pairs of L, a and b in xyz, with
// e = p1.y texels on each side repeating the edge columns; the columns of
// an odd width's last texel are both the last column.
#ifdef DN_PAIRS
// Both rounded toward zero, as half-float targets keep values, and packed:
// normal halves keep the float's upper 10 mantissa bits, the others whole
// steps of 2^-24.
float dn_pack(vec2 v) {
  vec2 normal = uintBitsToFloat(floatBitsToUint(v) & 0xffffe000u);
  vec2 small = trunc(v * 16777216.0) / 16777216.0;
  return pack2(mix(small, normal, greaterThanEqual(abs(v), vec2(6.103515625e-05))));
}
vec3 dn_lab(ivec2 q) { return to_lab(max(texelFetch(t_src, q, 0).rgb, vec3(0.0))); }
vec4 fs_main(VsOut v) {
  int last = textureSize(t_src, 0).x - 1;
  ivec2 q = ivec2(v.pos.xy);
  int x = 2 * (q.x - int(u.p1.y));
  vec3 a = dn_lab(ivec2(clamp(x, 0, last), q.y)), b = dn_lab(ivec2(clamp(x + 1, 0, last), q.y));
  return vec4(dn_pack(vec2(a.x, b.x)), dn_pack(vec2(a.y, b.y)), dn_pack(vec2(a.z, b.z)), 0.0);
}
#else
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  return vec4(to_lab(max(s.rgb, vec3(0.0))), s.a);
}
#endif
