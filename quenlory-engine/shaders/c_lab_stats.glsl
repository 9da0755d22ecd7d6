// "c_lab_stats": Lab mean (texel 0) and deviation (texel 1) over a 32 x 32
// grid; p0.x = 1 decodes sRGB-encoded Rec.709 first.
vec4 fs_main(VsOut v) {
  const mat3 TO2020 = mat3(vec3(0.6274039, 0.0690973, 0.0163914),
                           vec3(0.329283, 0.9195404, 0.0880133),
                           vec3(0.0433131, 0.0113623, 0.8955953));
  vec3 sum = vec3(0.0), sq = vec3(0.0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      vec3 c = textureLod(t_src, (vec2(x, y) + 0.5) / 32.0, 0.0).rgb;
      if (u.p0.x > 0.5) c = TO2020 * dec3(c);
      vec3 l = to_lab(max(c, vec3(0.0)));
      sum += l;
      sq += l * l;
    }
  vec3 mean = sum / 1024.0;
  if (v.uv.x * 2.0 < 1.0) return vec4(mean, 1.0);
  return vec4(sqrt(max(sq / 1024.0 - mean * mean, vec3(0.0))), 1.0);
}
