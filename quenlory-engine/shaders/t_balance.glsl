// "t_balance": the white-balance matrix, rows p0.xyz ... p2.xyz.
vec4 fs_main(VsOut v) {
  vec4 s = texelFetch(t_src, ivec2(v.pos.xy), 0);
  return vec4(dot(u.p0.xyz, s.rgb), dot(u.p1.xyz, s.rgb), dot(u.p2.xyz, s.rgb), s.a);
}
