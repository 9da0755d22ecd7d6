// "place_layer": an image layer's picture (t_aux1, sRGB-encoded RGBA) placed,
// turned and scaled over the frame; p0 = (centre x, centre y, angle, flip),
// p1 = (placed width, placed height, frame width, frame height) in pixels.
const mat3 TO_2020 = transpose(mat3(0.6274039, 0.329283, 0.0433131, 0.0690973, 0.9195404,
                                    0.0113623, 0.0163914, 0.0880133, 0.8955953));

vec4 fs_main(VsOut v) {
  vec2 f = (v.uv - u.p0.xy) * u.p1.zw;
  float an = u.p0.z;
  vec2 d = vec2(cos(an) * f.x + sin(an) * f.y, cos(an) * f.y - sin(an) * f.x) / u.p1.xy;
  if (u.p0.w > 0.5) d.x = -d.x;
  d += vec2(0.5);
  vec2 e = fwidth(d) * 0.75 + vec2(1e-6);
  vec2 k = smoothstep_w(-e, e, d) * smoothstep_w(-e, e, vec2(1.0) - d);
  vec4 t = textureLod(t_aux1, clamp(d, vec2(0.0), vec2(1.0)), 0.0);
  float a = t.a * k.x * k.y;
  if (a <= 0.0) return vec4(0.0);
  return vec4(TO_2020 * dec3(t.rgb), a);
}
