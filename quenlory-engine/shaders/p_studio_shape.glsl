// "p_studio_shape": normals from the filled depth (t_src) and the matte
// blurs (aux1, aux2). size = working picture; p0 = (depth gain, matte gain,
// step in pixels, matte present).
vec2 grad(sampler2D t, vec2 uv, vec2 x, vec2 y) {
  return vec2(texture(t, uv + x).r - texture(t, uv - x).r, texture(t, uv + y).r - texture(t, uv - y).r);
}

vec4 fs_main(VsOut v) {
  vec2 x = vec2(u.p0.z * u.size.z, 0.0), y = vec2(0.0, u.p0.z * u.size.w);
  float e = 2.0 * u.p0.z;
  vec2 g = -grad(t_src, v.uv, x, y) / e * u.p0.x;
  g = g / (1.0 + 0.45 * length(g));
  float edge = 0.5;
  if (u.p0.w > 0.5) {
    g += grad(t_aux1, v.uv, x, y) / e * u.p0.y * 1.5 + grad(t_aux2, v.uv, x, y) / e * u.p0.y * 0.7;
    edge = texture(t_aux1, v.uv).r;
  }
  return vec4(normalize(vec3(-g.x, -g.y, 1.0)), edge);
}
