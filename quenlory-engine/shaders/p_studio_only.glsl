// "p_studio_only": relative depth (t_src, flags.w) weighted by the subject
// (aux1, flags.z) against its statistics (aux2, or p0 when flags.y is set),
// premultiplied.
vec4 fs_main(VsOut v) {
  float w = u.flags.z > 0.5 ? smoothstep(0.6, 0.95, texture(t_aux1, v.uv).r) : 1.0;
  vec4 st = u.flags.y > 0.5 ? u.p0 : texture(t_aux2, vec2(0.5));
  float d = texture(t_src, v.uv).r;
  float r = u.flags.w > 0.5 ? clamp((d - st.x) / max(st.y, 0.01), -3.0, 3.0) * 0.25 : 0.0;
  return vec4(vec3(r * w), w);
}
