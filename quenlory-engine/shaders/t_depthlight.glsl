// "t_depthlight": light a band of depth (t_aux1, 0 near) and dim the rest;
// p0 = (amount, focus, width, warmth). DEPTH_NO_MAP: no depth map bound.
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
#ifdef DEPTH_NO_MAP
  float d = 1.0 - v.uv.y;
#else
  float d = u.flags.z > 0.5 ? texture(t_aux1, v.uv).r : 1.0 - v.uv.y;
#endif
  float t = (d - u.p0.y) / mix(0.06, 0.5, u.p0.z);
  float k = exp(-t * t);
  float g = exp2(u.p0.x * (1.4 * k - 0.7 * (1.0 - k)));
  float l = luma(max(s.rgb, vec3(0.0)));
  vec3 c = s.rgb * g;
  if (g > 1.0) {
    float nl = l * g;
    float r = nl > 0.7 ? max(l, 0.7 + 0.3 * (1.0 - exp(-(nl - 0.7) / 0.3))) : nl;
    c = scale_luma(s.rgb, r);
  }
  return vec4(warm(c, 0.7 * u.p0.w * k * u.p0.x), s.a);
}
