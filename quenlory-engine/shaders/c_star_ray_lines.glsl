// "c_star_ray_lines": which lines of "c_star_rays" (p0 as there) may read
// a star, for each block of p1.x texels of the soft stars (size): bit k of
// r is set where line k may read a texel of a block that t_src, "mask_near"
// of the stars by blocks, marks. Reads past the edge take the edge's texels.

// Whether the block's pixels [s0, s1] moved along -d to d meet [q0, q1]:
// apart on neither axis nor across d.
bool meets(vec2 s0, vec2 s1, vec2 d, vec2 q0, vec2 q1) {
  if (any(greaterThan(q0, s1 + abs(d))) || any(lessThan(q1, s0 - abs(d)))) return false;
  vec2 n = vec2(-d.y, d.x);
  float apart = abs(dot(s0 + s1 - q0 - q1, n)) * 0.5;
  return apart <= dot(s1 - s0 + q1 - q0, abs(n)) * 0.5;
}

vec4 fs_main(VsOut v) {
  int nb = int(clamp(floor(u.p0.y * 0.5 + 0.5), 1.0, 8.0));
  float block = u.p1.x, reach = abs(u.p0.z) + 2.0;
  ivec2 n = textureSize(t_src, 0), b = ivec2(v.pos.xy);
  // Every texel a bilinear tap of the block's pixels reads, with one to spare.
  vec2 s0 = vec2(b) * block - 1.0, s1 = vec2(b + 1) * block + 1.0;
  ivec2 c0 = clamp(ivec2(floor((s0 - reach) / block)), ivec2(0), n - 1);
  ivec2 c1 = clamp(ivec2(floor((s1 + reach) / block)), ivec2(0), n - 1);
  // A tap as far as past the picture's edge reads the edge's texels.
  vec2 past = vec2(reach + 2.0 * block);
  vec2 d[8];
  for (int k = 0; k < nb; ++k) {
    float a = u.p0.x + float(k) * PI / float(nb);
    d[k] = vec2(cos(a), sin(a)) * u.p0.z;
  }
  // Every line meets a marked block of its own; once all are set no other
  // block can add one.
  int all = (1 << nb) - 1;
  int lines = texelFetch(t_src, b, 0).r > 0.0 ? all : 0;
  for (int y = c0.y; y <= c1.y && lines != all; ++y)
    for (int x = c0.x; x <= c1.x && lines != all; ++x) {
      if (texelFetch(t_src, ivec2(x, y), 0).r <= 0.0) continue;
      ivec2 c = ivec2(x, y);
      vec2 q0 = vec2(c) * block - 1.0, q1 = vec2(c + 1) * block + 1.0;
      q0 = mix(q0, -past, lessThanEqual(c, ivec2(0)));
      q1 = mix(q1, u.size.xy + past, greaterThanEqual(c, n - 1));
      for (int k = 0; k < nb; ++k)
        if (meets(s0, s1, d[k], q0, q1)) lines |= 1 << k;
    }
  return vec4(float(lines), 0.0, 0.0, 1.0);
}
