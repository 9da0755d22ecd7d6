// "dn_in": the picture in Lab.
// DN_QUADS: eight columns a fragment, as the rounds of whole steps read it:
// texel k of a row in target t (the source and aux1 to aux3 of the rounds)
// holds columns 8 (k - e) + 2 t and the next (clamped to the picture), their
// L in x and y, their (a, b) by pack2 in z and w, with e = p1.y texels on
// each side repeating the edge columns. Every value is what a half-float
// target keeps.
// DN_LAST: the same columns laid out as "t_denoise" reads them, in three
// targets: the eight lightnesses by pack2 in the first, the colours of the
// first four and of the last four by pack2 in the second and the third.
// DN_TEXEL_ONLY: only the texels below, for the rounds' text.
#ifdef DN_LAST
#define DN_TARGETS 3
#else
#define DN_TARGETS 4
#endif

// The Lab of two columns rounded toward zero to half floats, as half-float
// targets keep values (normal halves keep the float's upper 10 mantissa
// bits, the others whole steps of 2^-24).
vec3 dn_keep(vec3 v) {
  vec3 normal = uintBitsToFloat(floatBitsToUint(v) & 0xffffe000u);
  vec3 small = trunc(v * 16777216.0) / 16777216.0;
  return mix(small, normal, greaterThanEqual(abs(v), vec3(6.103515625e-05)));
}
// The eight columns worked out by a fragment into the texels of columns x to
// x + 7: those left of the picture repeat its first column (the first worked
// out), those right of it its last (the one of column width - 1).
void dn_write(vec3 o[8], int x, int width, out vec4 c[DN_TARGETS]) {
  int e = (width - 1) & 7;
  vec3 last = o[0];
#define DN_LAST_IS(j) last = e == j ? o[j] : last;
  DN_LAST_IS(1) DN_LAST_IS(2) DN_LAST_IS(3) DN_LAST_IS(4) DN_LAST_IS(5) DN_LAST_IS(6) DN_LAST_IS(7)
  vec3 k[8];
#define DN_KEEP(i) k[i] = dn_keep(x + i < 0 ? o[0] : (x + i >= width ? last : o[i]));
  DN_KEEP(0) DN_KEEP(1) DN_KEEP(2) DN_KEEP(3) DN_KEEP(4) DN_KEEP(5) DN_KEEP(6) DN_KEEP(7)
#ifdef DN_LAST
  c[0] = vec4(pack2(vec2(k[0].x, k[1].x)), pack2(vec2(k[2].x, k[3].x)),
              pack2(vec2(k[4].x, k[5].x)), pack2(vec2(k[6].x, k[7].x)));
  c[1] = vec4(pack2(k[0].yz), pack2(k[1].yz), pack2(k[2].yz), pack2(k[3].yz));
  c[2] = vec4(pack2(k[4].yz), pack2(k[5].yz), pack2(k[6].yz), pack2(k[7].yz));
#else
#define DN_TEXEL(t) c[t] = vec4(k[2 * t].x, k[2 * t + 1].x, pack2(k[2 * t].yz), pack2(k[2 * t + 1].yz));
  DN_TEXEL(0) DN_TEXEL(1) DN_TEXEL(2) DN_TEXEL(3)
#endif
}
#ifndef DN_TEXEL_ONLY
#ifdef DN_QUADS
vec3 dn_lab(ivec2 q) { return to_lab(max(texelFetch(t_src, q, 0).rgb, vec3(0.0))); }
void fs_main(VsOut v, out vec4 c[DN_TARGETS]) {
  ivec2 q = ivec2(v.pos.xy);
  int x = 8 * (q.x - int(u.p1.y)), last = textureSize(t_src, 0).x - 1;
  vec3 o[8];
  for (int i = 0; i < 8; ++i) o[i] = dn_lab(ivec2(clamp(x + i, 0, last), q.y));
  dn_write(o, 0, 8, c);
}
#else
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  return vec4(to_lab(max(s.rgb, vec3(0.0))), s.a);
}
#endif
#endif
