// "t_water": the water (aux1, the snapped water map) recoloured towards the
// water hue, optionally smoothed (aux2, aux3: two blurs), strong colours far
// from that hue kept; p0 = (amount, hue, smooth, warmth).
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  vec3 c0 = to_lab(s.rgb);
  float ch0 = length(c0.yz);
  float along = ch0 > 0.0001 ? dot(c0.yz / ch0, wheel_dir(200.0)) : 1.0;
  // Boats, buoys and swimmers keep their own strong colour.
  float mk = texture(t_aux1, v.uv).r *
             (1.0 - smoothstep(0.06, 0.13, ch0) * (1.0 - smoothstep(-0.3, 0.2, along)));
  float sm = u.p0.z;
  vec3 b = mix(texture(t_aux2, v.uv).rgb, texture(t_aux3, v.uv).rgb, sm * 0.5);
  vec3 L = sm > 0.0 ? to_lab(mix(s.rgb, b, sm)) : c0;
  vec2 goal = wheel_dir(mix(180.0, 240.0, u.p0.y * 0.5 + 0.5)) * max(length(L.yz), 0.045) * 1.2;
  vec3 c = warm(from_lab(vec3(L.x * (1.0 + 0.06 * u.p0.x), mix(L.yz, goal, 0.6 * u.p0.x))),
                0.6 * u.p0.w);
  return vec4(mix(s.rgb, c, mk), s.a);
}
