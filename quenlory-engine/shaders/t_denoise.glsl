// "t_denoise": the denoised Lab (aux1) recombined with the picture, keeping
// the picture's luminance where the denoised one has structure;
// p0 = (luma, detail, chroma).
// The Lab is laid out two columns a texel, as "dn_in" (DN_PAIRS) lays it
// out, its edge texels worked out from the two sizes; its rows and the
// picture's are the same. Every read is a texel, clamped to the edge as the
// sampler does: the edge texels repeat the edge columns.
vec2 dn_L(ivec2 q) { return texelFetch(t_aux1, q, 0).xy; }
vec4 fs_main(VsOut v) {
  ivec2 hi = textureSize(t_src, 0) - 1;
  ivec2 p = clamp(ivec2(v.uv * vec2(hi + 1)), ivec2(0), hi);
  vec4 s = texelFetch(t_src, p, 0);
  vec3 A = to_lab(max(s.rgb, vec3(0.0)));
  int edge = (textureSize(t_aux1, 0).x - (hi.x + 2) / 2) / 2;
  ivec2 k = ivec2(edge + (p.x >> 1), p.y);
  bool first = (p.x & 1) == 0;
  vec4 t = texelFetch(t_aux1, k, 0);
  vec2 Ls = t.xy;
  vec3 B = vec3(first ? Ls.x : Ls.y, unpack2(first ? t.z : t.w));
  // The column beside p in the texel before or after.
  vec2 Lx = dn_L(k + ivec2(first ? -1 : 1, 0));
  float gx = first ? Ls.y - Lx.y : Lx.x - Ls.x;
  vec2 Lu = dn_L(ivec2(k.x, min(p.y + 1, hi.y))), Ld = dn_L(ivec2(k.x, max(p.y - 1, 0)));
  float gy = first ? Lu.x - Ld.x : Lu.y - Ld.y;
  float coh = smoothstep(0.018, 0.065, length(vec2(gx, gy)));
  float n = 0.015 + 0.05 * pow(max(u.p0.x, 0.0), 1.2);
  float keep = u.p0.y * coh * smoothstep(n, 2.5 * n, abs(A.x - B.x));
  float l = mix(B.x, A.x, keep);
  vec3 o = from_lab(vec3(mix(A.x, l, smoothstep(0.0, 0.55, u.p0.x)),
                         mix(A.yz, B.yz, min(1.0, u.p0.z * 1.6))));
  return vec4(o, s.a);
}
