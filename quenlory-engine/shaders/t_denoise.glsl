// "t_denoise": the denoised Lab (aux1, aux2) recombined with the picture, keeping
// the picture's luminance where the denoised one has structure;
// p0 = (luma, detail, chroma).
// The Lab is laid out as "dn_in" (DN_QUADS) lays it out, the even texels
// in aux1 and the odd ones in aux2, so a texel of both holds four columns;
// its edge texels are worked out from the two sizes, its rows and the
// picture's are the same. Every read is a texel, clamped to the edge as the
// sampler does: the edge texels repeat the edge columns.
vec4 fs_main(VsOut v) {
  ivec2 hi = textureSize(t_src, 0) - 1;
  ivec2 p = clamp(ivec2(v.uv * vec2(hi + 1)), ivec2(0), hi);
  vec4 s = texelFetch(t_src, p, 0);
  vec3 A = to_lab(max(s.rgb, vec3(0.0)));
  int edge = (textureSize(t_aux1, 0).x - (hi.x + 4) / 4) / 2, r = p.x & 3;
  ivec2 k = ivec2(edge + (p.x >> 2), p.y);
  vec4 first = texelFetch(t_aux1, k, 0), second = texelFetch(t_aux2, k, 0);
  vec4 L = vec4(first.xy, second.xy);
  vec4 ab = vec4(first.zw, second.zw);
  vec3 B = vec3(L[r], unpack2(ab[r]));
  // The columns beside p, in the texels before or after at the ends.
  float left = r == 0 ? texelFetch(t_aux2, k - ivec2(1, 0), 0).y : L[max(r - 1, 0)];
  float right = r == 3 ? texelFetch(t_aux1, k + ivec2(1, 0), 0).x : L[min(r + 1, 3)];
  float gx = right - left;
  ivec2 ku = ivec2(k.x, min(p.y + 1, hi.y)), kd = ivec2(k.x, max(p.y - 1, 0));
  vec4 Lu = vec4(texelFetch(t_aux1, ku, 0).xy, texelFetch(t_aux2, ku, 0).xy);
  vec4 Ld = vec4(texelFetch(t_aux1, kd, 0).xy, texelFetch(t_aux2, kd, 0).xy);
  float gy = Lu[r] - Ld[r];
  float coh = smoothstep(0.018, 0.065, length(vec2(gx, gy)));
  float n = 0.015 + 0.05 * pow(max(u.p0.x, 0.0), 1.2);
  float keep = u.p0.y * coh * smoothstep(n, 2.5 * n, abs(A.x - B.x));
  float l = mix(B.x, A.x, keep);
  vec3 o = from_lab(vec3(mix(A.x, l, smoothstep(0.0, 0.55, u.p0.x)),
                         mix(A.yz, B.yz, min(1.0, u.p0.z * 1.6))));
  return vec4(o, s.a);
}
