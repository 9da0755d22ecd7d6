// "dn_in": the picture in Lab.
// DN_QUADS: two columns a texel, as the rounds of whole steps and the
// recombination read it: texel k of a row holds columns 2 (k - e) and the
// next (clamped to the picture), their L in x and y, their (a, b) by pack2
// in z and w, with e = p1.y texels (even) on each side repeating the edge
// columns; even texels go to the first target, odd ones to the second, at
// half the texel's index. Every value is what a half-float target keeps.
// DN_TEXEL_ONLY: only the texel below, for the rounds' text.

// The Lab of two columns rounded toward zero to half floats, as half-float
// targets keep values (normal halves keep the float's upper 10 mantissa
// bits, the others whole steps of 2^-24), laid out in a texel.
vec3 dn_keep(vec3 v) {
  vec3 normal = uintBitsToFloat(floatBitsToUint(v) & 0xffffe000u);
  vec3 small = trunc(v * 16777216.0) / 16777216.0;
  return mix(small, normal, greaterThanEqual(abs(v), vec3(6.103515625e-05)));
}
vec4 dn_texel(vec3 a, vec3 b) {
  a = dn_keep(a);
  b = dn_keep(b);
  return vec4(a.x, b.x, pack2(a.yz), pack2(b.yz));
}
#ifndef DN_TEXEL_ONLY
#ifdef DN_QUADS
vec3 dn_lab(ivec2 q) { return to_lab(max(texelFetch(t_src, q, 0).rgb, vec3(0.0))); }
vec3 dn_lab_of(int x, int y) {
  return dn_lab(ivec2(clamp(x, 0, textureSize(t_src, 0).x - 1), y));
}
void fs_main(VsOut v, out vec4 c[2]) {
  ivec2 q = ivec2(v.pos.xy);
  int x = 4 * (q.x - int(u.p1.y) / 2);
  c[0] = dn_texel(dn_lab_of(x, q.y), dn_lab_of(x + 1, q.y));
  c[1] = dn_texel(dn_lab_of(x + 2, q.y), dn_lab_of(x + 3, q.y));
}
#else
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  return vec4(to_lab(max(s.rgb, vec3(0.0))), s.a);
}
#endif
#endif
