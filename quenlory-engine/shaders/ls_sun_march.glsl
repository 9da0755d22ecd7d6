// "ls_sun_march": the light that reaches each place along the line to the sun
// at p0.xy through the openness (source), blocked only by what stands nearer
// than the place (aux1 depth, flags.z); p0.z the penetration. Beyond the
// frame the line counts as open. SUN_INSIDE: the sun is in the frame, so no
// line leaves it; SUN_NO_DEPTH: no depth map, whatever flags.z says;
// SUN_DEPTH_PACKED: the source holds the depth on its grid in .g, which the
// steps read with the openness (aux1 still gives the place's own depth).
vec4 fs_main(VsOut v) {
  vec2 a = u.size.xy / max(max(u.size.x, u.size.y), 1.0);
  vec2 sun = u.p0.xy;
  float len = length((sun - v.uv) * a);
#ifdef SUN_NO_DEPTH
  const bool mapped = false;
#else
  bool mapped = u.flags.z > 0.5;
#endif
  float dp = mapped ? textureLod(t_aux1, v.uv, 0.0).r + 0.05 : 1.0;
  float near = 1.0 / dp;
  float od = 0.0;
  for (int i = 0; i < 96; ++i) {
    float t = (float(i) + 0.5) / 96.0;
    vec2 p = mix(v.uv, sun, t);
#ifdef SUN_INSIDE
    vec2 q = p;
    vec2 here = textureLod(t_src, q, 0.0).rg;
    float open = here.r;
#else
    vec2 q = clamp(p, vec2(0.0), vec2(1.0));
    float outside = smoothstep(0.0, 0.08, length(p - q));
    // The line only moves further out: nothing beyond it adds up.
    if (outside >= 1.0) break;
    vec2 here = textureLod(t_src, q, 0.0).rg;
    float open = mix(here.r, 1.0, outside);
#endif
#ifdef SUN_DEPTH_PACKED
    float dq = here.g;
#else
    float dq = textureLod(t_aux1, q, 0.0).r;
#endif
    float wd = mapped ? 1.0 - min(1.0, (1.0 - t) * (dq + 0.05) * near) : 1.0;
    od += (1.0 - open) * wd;
  }
  od *= len / 96.0;
  return vec4(vec3(exp(-od * mix(45.0, 6.0, u.p0.z))), 1.0);
}
