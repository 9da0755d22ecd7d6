// "c_glow": bloom, soft focus, Orton or halation from the blur in aux1;
// p0 = (amount, brightness, warmth, type). GLOW_TYPE t: type t compiled in
// (the rasteriser runs every type's code for a type read from p0).
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  vec3 c = s.rgb, g = texture(t_aux1, v.uv).rgb;
  float A = u.p0.x;
#ifdef GLOW_TYPE
  const int type = GLOW_TYPE;
#else
  int type = int(round(u.p0.w));
#endif
  if (type == 0) {
    c = c + g * 1.1 * A;
  } else if (type == 1) {
    c = mix(c, mix(g, max(c, g), 0.5), 0.65 * A);
  } else if (type == 2) {
    vec3 e = enc3(c), ge = enc3(g);
    vec3 t = vec3(1.0) - (vec3(1.0) - min(e, vec3(1.0))) * (vec3(1.0) - min(ge, vec3(1.0)));
    c = dec3(mix(e, t * t * 1.05 + max(e - vec3(1.0), vec3(0.0)), 0.7 * A));
  } else {
    c = c + g * vec3(1.0, 0.28, 0.10) * 1.6 * A;
  }
  c = c * exp2(0.6 * u.p0.y * A);
  return vec4(warm(c, 0.5 * u.p0.z * A), s.a);
}
