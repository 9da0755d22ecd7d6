// "t_denoise": the denoised Lab (aux1) recombined with the picture, keeping
// the picture's luminance where the denoised one has structure;
// p0 = (luma, detail, chroma).
float dn_L(vec2 q) { return texture(t_aux1, q).x; }
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  vec3 A = to_lab(max(s.rgb, vec3(0.0)));
  vec3 B = texture(t_aux1, v.uv).xyz;
  vec2 dx = vec2(u.size.z, 0.0), dy = vec2(0.0, u.size.w);
  float gx = dn_L(v.uv + dx) - dn_L(v.uv - dx);
  float gy = dn_L(v.uv + dy) - dn_L(v.uv - dy);
  float coh = smoothstep(0.018, 0.065, length(vec2(gx, gy)));
  float n = 0.015 + 0.05 * pow(max(u.p0.x, 0.0), 1.2);
  float keep = u.p0.y * coh * smoothstep(n, 2.5 * n, abs(A.x - B.x));
  float l = mix(B.x, A.x, keep);
  vec3 o = from_lab(vec3(mix(A.x, l, smoothstep(0.0, 0.55, u.p0.x)),
                         mix(A.yz, B.yz, min(1.0, u.p0.z * 1.6))));
  return vec4(o, s.a);
}
