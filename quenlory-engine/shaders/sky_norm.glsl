// "sky_norm": the local weighted mean (source), falling back to the wide one
// (aux1) where little weight is near.
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv), l = texture(t_aux1, v.uv);
  return vec4(mix(l.rgb / max(l.a, 0.0001), s.rgb / max(s.a, 0.0001), smoothstep(0.0, 0.08, s.a)), 1.0);
}
