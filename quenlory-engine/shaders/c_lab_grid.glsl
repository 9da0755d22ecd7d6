// "c_lab_grid": sums over the rows of a 32 x 32 grid of Lab colours, one
// texel a grid row: the picture's (t_src) in rows 0 and 1 of the target, the
// sRGB-encoded Rec.709 reference's (aux1) in rows 2 and 3; the colours in
// the even row, their squares in the odd one.
vec4 fs_main(VsOut v) {
  const mat3 TO2020 = mat3(vec3(0.6274039, 0.0690973, 0.0163914),
                           vec3(0.329283, 0.9195404, 0.0880133),
                           vec3(0.0433131, 0.0113623, 0.8955953));
  ivec2 t = ivec2(v.pos.xy);
  bool reference = t.y >= 2;
  vec3 sum = vec3(0.0), sq = vec3(0.0);
  for (int x = 0; x < 32; ++x) {
    vec2 q = (vec2(x, t.x) + 0.5) / 32.0;
    vec3 c = reference ? TO2020 * dec3(textureLod(t_aux1, q, 0.0).rgb) : textureLod(t_src, q, 0.0).rgb;
    vec3 l = to_lab(max(c, vec3(0.0)));
    sum += l;
    sq += l * l;
  }
  return vec4(t.y % 2 == 0 ? sum : sq, 1.0);
}
