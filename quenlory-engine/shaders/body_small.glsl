// "body_small": the map's red channel on the people-search proxy, four
// bilinear samples a texel.
vec4 fs_main(VsOut v) {
  vec2 o = 0.25 * u.size.zw;
  float s = texture(t_src, v.uv + vec2(-o.x, -o.y)).r + texture(t_src, v.uv + vec2(o.x, -o.y)).r +
            texture(t_src, v.uv + vec2(-o.x, o.y)).r + texture(t_src, v.uv + vec2(o.x, o.y)).r;
  float g = s * 0.25;
  return vec4(g, g, g, 1.0);
}
