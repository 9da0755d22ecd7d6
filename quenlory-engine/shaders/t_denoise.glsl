// "t_denoise": the denoised Lab (aux1) recombined with the picture, keeping
// the picture's luminance where the denoised one has structure;
// p0 = (luma, detail, chroma).
// Both at the picture's size: every read is a texel, clamped to the edge as
// the sampler does.
float dn_L(ivec2 q, ivec2 hi) { return texelFetch(t_aux1, clamp(q, ivec2(0), hi), 0).x; }
vec4 fs_main(VsOut v) {
  ivec2 hi = textureSize(t_src, 0) - 1;
  ivec2 p = clamp(ivec2(v.uv * vec2(hi + 1)), ivec2(0), hi);
  vec4 s = texelFetch(t_src, p, 0);
  vec3 A = to_lab(max(s.rgb, vec3(0.0)));
  vec3 B = texelFetch(t_aux1, p, 0).xyz;
  ivec2 dx = ivec2(1, 0), dy = ivec2(0, 1);
  float gx = dn_L(p + dx, hi) - dn_L(p - dx, hi);
  float gy = dn_L(p + dy, hi) - dn_L(p - dy, hi);
  float coh = smoothstep(0.018, 0.065, length(vec2(gx, gy)));
  float n = 0.015 + 0.05 * pow(max(u.p0.x, 0.0), 1.2);
  float keep = u.p0.y * coh * smoothstep(n, 2.5 * n, abs(A.x - B.x));
  float l = mix(B.x, A.x, keep);
  vec3 o = from_lab(vec3(mix(A.x, l, smoothstep(0.0, 0.55, u.p0.x)),
                         mix(A.yz, B.yz, min(1.0, u.p0.z * 1.6))));
  return vec4(o, s.a);
}
