// "c_blur_tilt": a sharp band through p0.xy at the angle whose normal is
// p0.zw, blurring into aux1 and then aux2; p1.x = half band width.
// TILT_SHARP: inside the band, where the pass gives the picture itself.
// TILT_NEAR: where every pixel blends the picture with aux1 only.
// TILT_HALF: aux1 holds the narrow blur in its left half.
vec4 fs_main(VsOut v) {
  vec4 s = texelFetch(t_src, ivec2(v.pos.xy), 0);
#ifdef TILT_SHARP
  return s;
#endif
#ifdef TILT_HALF
  vec3 b1 = texture(t_aux1, v.uv * vec2(0.5, 1.0)).rgb;
#else
  vec3 b1 = texture(t_aux1, v.uv).rgb;
#endif
  float d = abs(dot((v.uv - u.p0.xy) * u.size.xy, u.p0.zw)) / max(u.size.x, u.size.y);
  float k = smoothstep(u.p1.x, u.p1.x + 0.22, d);
#ifdef TILT_NEAR
  vec3 c = mix(s.rgb, b1, 2.0 * k);
#else
  vec3 b2 = texture(t_aux2, v.uv).rgb;
  vec3 c = k < 0.5 ? mix(s.rgb, b1, 2.0 * k) : mix(b1, b2, 2.0 * k - 1.0);
#endif
  return vec4(c, s.a);
}
