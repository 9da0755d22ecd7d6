// "c_blur_rows_keep": the last streak of "c_blur_streak" along the row, its
// offsets within 2 texels, over "c_blur_rows"'s packed colours (src, aux1,
// aux4..7), keeping the subject (aux3) sharp from the picture (aux2) as
// BLUR_KEEP does there. The weights for offsets -2 ... 2 are p5.xyzw, p6.x;
// p6.w is their sum.
layout(binding = 4) uniform sampler2D t_aux4;
layout(binding = 5) uniform sampler2D t_aux5;
layout(binding = 6) uniform sampler2D t_aux6;
layout(binding = 7) uniform sampler2D t_aux7;

vec4 fs_main(VsOut v) {
  ivec2 p = ivec2(v.pos.xy);
  float k_sharp = subject_share(t_aux3, v.uv);
  vec3 sum = vec3(0.0);
  if (k_sharp < 1.0) {
    // The 8 pixels px1 ... px8 at columns x0 + 1 ... from 2 before this
    // pixel's group of 4 to 2 after it, in the packed texels b1 ... b7 of
    // its block and the one before or after.
    int j = p.x >> 3, q = p.x & 3, last = int(u.size.x) - 1;
    int x0 = (p.x & ~3) - 3;
    bool upper = (p.x & 4) != 0;
    ivec2 at = ivec2(j, p.y);
    ivec2 side = ivec2(upper ? min(j + 1, textureSize(t_src, 0).x - 1) : max(j - 1, 0), p.y);
    vec4 m0 = texelFetch(t_src, at, 0), m1 = texelFetch(t_aux1, at, 0);
    vec4 m2 = texelFetch(t_aux4, at, 0), m3 = texelFetch(t_aux5, at, 0);
    vec4 m4 = texelFetch(t_aux6, at, 0), m5 = texelFetch(t_aux7, at, 0);
    vec4 n0 = texelFetch(t_src, side, 0), n1 = texelFetch(t_aux1, side, 0);
    vec4 n4 = texelFetch(t_aux6, side, 0), n5 = texelFetch(t_aux7, side, 0);
    vec4 b1 = upper ? m1 : n4, b2 = upper ? m2 : n5, b3 = upper ? m3 : m0;
    vec4 b4 = upper ? m4 : m1, b5 = upper ? m5 : m2, b6 = upper ? n0 : m3;
    vec4 b7 = upper ? n1 : m4;
    vec3 px1 = vec3(b1.z, b1.w, b2.x);
    vec3 px2 = vec3(b2.y, b2.z, b2.w);
    vec3 px3 = vec3(b3.x, b3.y, b3.z);
    vec3 px4 = vec3(b3.w, b4.x, b4.y);
    vec3 px5 = vec3(b4.z, b4.w, b5.x);
    vec3 px6 = vec3(b5.y, b5.z, b5.w);
    vec3 px7 = vec3(b6.x, b6.y, b6.z);
    vec3 px8 = vec3(b6.w, b7.x, b7.y);
    // At the picture's edges the columns beyond it take the edge pixel, as
    // clamped reads do.
    if (x0 < 0) {
      px1 = px3;
      px2 = px3;
    }
    if (x0 + 8 > last) {
      if (x0 + 7 == last) { px8 = px7; }
      if (x0 + 6 == last) { px7 = px6; px8 = px6; }
      if (x0 + 5 == last) { px6 = px5; px7 = px5; px8 = px5; }
      if (x0 + 4 == last) { px5 = px4; px6 = px4; px7 = px4; px8 = px4; }
      if (x0 + 3 == last) { px4 = px3; px5 = px3; px6 = px3; px7 = px3; px8 = px3; }
    }
    // This pixel, x0 + 3 + q, weighs px(i) by the weight of offset i - 3 - q.
    sum += (q == 0 ? u.p5.x : q == 1 ? 0.0 : q == 2 ? 0.0 : 0.0) * px1;
    sum += (q == 0 ? u.p5.y : q == 1 ? u.p5.x : q == 2 ? 0.0 : 0.0) * px2;
    sum += (q == 0 ? u.p5.z : q == 1 ? u.p5.y : q == 2 ? u.p5.x : 0.0) * px3;
    sum += (q == 0 ? u.p5.w : q == 1 ? u.p5.z : q == 2 ? u.p5.y : u.p5.x) * px4;
    sum += (q == 0 ? u.p6.x : q == 1 ? u.p5.w : q == 2 ? u.p5.z : u.p5.y) * px5;
    sum += (q == 0 ? 0.0 : q == 1 ? u.p6.x : q == 2 ? u.p5.w : u.p5.z) * px6;
    sum += (q == 0 ? 0.0 : q == 1 ? 0.0 : q == 2 ? u.p6.x : u.p5.w) * px7;
    sum += (q == 0 ? 0.0 : q == 1 ? 0.0 : q == 2 ? 0.0 : u.p6.x) * px8;
    sum /= u.p6.w;
  }
  return keep_share(sum, t_aux2, k_sharp, v.uv);
}
