// "t_vignette": p0 = (amount, size, roundness, feather); p1.xyz = (inner light,
// centre x, centre y).
vec4 fs_main(VsOut v) {
  vec4 s = texelFetch(t_src, ivec2(v.pos.xy), 0);
  float asp = u.size.x / max(u.size.y, 1.0);
  vec2 d = v.uv - u.p1.yz;
  d.x *= mix(asp, 1.0, sat(0.5 - 0.5 * u.p0.z));
  float r = 1.414 * length(d);
  float inner = 0.85 * u.p0.y;
  float f = max(0.05, 0.75 * u.p0.w);
  float vv = smoothstep(inner, inner + f, r);
  float mult = exp2(2.2 * u.p0.x * vv + 0.5 * u.p1.x * (1.0 - vv));
  return vec4(s.rgb * mult, s.a);
}
