// "t_denoise": the denoised Lab (aux1 to aux3) recombined with the picture,
// keeping the picture's luminance where the denoised one has structure;
// p0 = (luma, detail, chroma).
// The Lab is laid out as "dn_in" (DN_LAST) lays it out: a texel of aux1
// holds the lightnesses of eight columns by pack2, the same texel of aux2
// and aux3 the colours of the first four and the last four; its edge texels
// are worked out from the two sizes, its rows and the picture's are the
// same. Every read is a texel, clamped to the edge as the sampler does: the
// edge texels repeat the edge columns.

// What comes from the uniforms alone is worked out once, in the vertex stage:
// dn_k = (the start and the end of the noise's step, the denoised
// luminance's share, the denoised colour's share), dn_detail = p0.y.
#ifdef QUENLORY_VERTEX
flat out vec4 dn_k;
flat out float dn_detail;
void denoise_constants() {
  float n = 0.015 + 0.05 * pow(max(u.p0.x, 0.0), 1.2);
  dn_k = vec4(n, 2.5 * n, smoothstep(0.0, 0.55, u.p0.x), min(1.0, u.p0.z * 1.6));
  dn_detail = u.p0.y;
}
#define QUENLORY_VERTEX_EXTRA denoise_constants
#else
flat in vec4 dn_k;
flat in float dn_detail;
#endif

// Component c of t.
float dn_pick(vec4 t, int c) { return c < 2 ? (c == 0 ? t.x : t.y) : (c == 2 ? t.z : t.w); }
// The lightness of column c (0 to 7) of a texel of aux1.
float dn_lightness(vec4 t, int c) { return unpack2_half(dn_pick(t, c >> 1), (c & 1) != 0); }
vec4 fs_main(VsOut v) {
  ivec2 hi = textureSize(t_src, 0) - 1;
  ivec2 p = clamp(ivec2(v.uv * vec2(hi + 1)), ivec2(0), hi);
  vec4 s = texelFetch(t_src, p, 0);
  vec3 A = to_lab(max(s.rgb, vec3(0.0)));
  int edge = (textureSize(t_aux1, 0).x - (hi.x + 8) / 8) / 2, r = p.x & 7;
  ivec2 k = ivec2(edge + (p.x >> 3), p.y);
  vec4 mid = texelFetch(t_aux1, k, 0);
  // The texel before or after at the ends, for the column beside p.
  vec4 side = texelFetch(t_aux1, k + ivec2(r == 7 ? 1 : (r == 0 ? -1 : 0), 0), 0);
  vec4 ab = r < 4 ? texelFetch(t_aux2, k, 0) : texelFetch(t_aux3, k, 0);
  vec3 B = vec3(dn_lightness(mid, r), unpack2(dn_pick(ab, r & 3)));
  float left = dn_lightness(r == 0 ? side : mid, (r + 7) & 7);
  float right = dn_lightness(r == 7 ? side : mid, (r + 1) & 7);
  float gx = right - left;
  ivec2 ku = ivec2(k.x, min(p.y + 1, hi.y)), kd = ivec2(k.x, max(p.y - 1, 0));
  float gy = dn_lightness(texelFetch(t_aux1, ku, 0), r) - dn_lightness(texelFetch(t_aux1, kd, 0), r);
  float coh = smoothstep(0.018, 0.065, length(vec2(gx, gy)));
  float keep = dn_detail * coh * smoothstep(dn_k.x, dn_k.y, abs(A.x - B.x));
  float l = mix(B.x, A.x, keep);
  vec3 o = from_lab(vec3(mix(A.x, l, dn_k.z), mix(A.yz, B.yz, dn_k.w)));
  return vec4(o, s.a);
}
