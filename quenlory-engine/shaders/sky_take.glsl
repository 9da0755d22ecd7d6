// "sky_take": weighted display colours for one sky estimate (premultiplied,
// weight in alpha); aux1 the sky mask; p4.xy the mode: (0, 0) confident sky,
// (0, 1) sky not markedly darker than the previous estimate, given as its
// local and wide sums (aux2, aux3), (1, 0) foreground that differs from the
// previous estimate (aux2). SKY_SEEN: the source is already in display
// encoding (sky_seen), of the target's size. SKY_MODE 0, 1 or 2 fixes the
// mode (0, 0), (0, 1) or (1, 0) when compiled, so that only its road runs.
// SKY_TAKE_DOWN (with SKY_SEEN): those of the seen colours shrunk for a wide
// blur, each texel the mean of the f x f pixels around its centre, as
// BOX_MEAN makes it (p1 as it reads it), with f = SKY_BOX.
vec4 take(vec4 s, vec2 uv) {
#ifdef SKY_MODE
  const int mode = SKY_MODE;
#else
  int mode = u.p4.x > 0.5 ? 2 : u.p4.y > 0.5 ? 1 : 0;
#endif
#ifdef SKY_SEEN
  vec3 c = s.rgb;
#else
  vec3 c = enc3(max(s.rgb, vec3(0.0)));
#endif
  float m = texture(t_aux1, uv).r;
  float w = smoothstep(0.75, 0.97, m);
  // The previous estimate is read only where the mask leaves a weight.
  if (mode == 2) {
    w = 1.0 - smoothstep(0.04, 0.35, m);
    if (w > 0.0) {
      vec3 b = texture(t_aux2, uv).rgb;
      w *= 0.02 + smoothstep(0.08, 0.28, length(c - b));
    }
  } else if (mode == 1 && w > 0.0) {
    // Rounded to half floats, as a stored estimate is.
    vec3 e = sky_mean(texture(t_aux2, uv), texture(t_aux3, uv));
    vec3 b = vec3(unpackHalf2x16(packHalf2x16(e.rg)), unpackHalf2x16(packHalf2x16(vec2(e.b, 0.0))).x);
    w *= 0.01 + smoothstep(-0.07, -0.015, luma(c) - luma(b));
  }
  return vec4(c * w, w);
}

vec4 fs_main(VsOut v) {
#if defined(SKY_TAKE_DOWN)
  // BOX_MEAN with the box's size fixed when compiled: its loop unrolls.
  const int f = SKY_BOX;
  ivec2 size = textureSize(t_src, 0);
  ivec2 p0 = ivec2(floor((floor(v.pos.xy) + 0.5) * u.p1.yz - 0.5 * float(f) + 0.5));
  vec4 sum = vec4(0.0);
  for (int y = 0; y < f; ++y) {
    int py = clamp(p0.y + y, 0, size.y - 1);
    for (int x = 0; x < f; ++x) {
      ivec2 q = ivec2(clamp(p0.x + x, 0, size.x - 1), py);
      sum += take(texelFetch(t_src, q, 0), (vec2(q) + 0.5) / vec2(size));
    }
  }
  return sum / float(f * f);
#elif defined(SKY_SEEN)
  return take(texelFetch(t_src, ivec2(v.pos.xy), 0), v.uv);
#else
  return take(texture(t_src, v.uv), v.uv);
#endif
}
