// "framed_luma4": the encoded luma of the working picture four rows a texel,
// as "sm_prep" SM_LUMA4 makes it from that picture, read instead from the
// uploaded picture (t_src) framed as "fetch_geo" frames it with the same
// uniforms, so that it can be made before the working picture is.
// GEO_IDENTITY: no geometry; FRAME_TEXELS with it: the uploaded picture is
// of the working picture's size, read by texel.
float framed_luma(ivec2 p) {
#if defined(GEO_IDENTITY) && defined(FRAME_TEXELS)
  vec3 c = texelFetch(t_src, p, 0).rgb;
#elif defined(GEO_IDENTITY)
  vec3 c = textureLod(t_src, (vec2(p) + 0.5) * u.size.zw, 0.0).rgb;
#else
  vec2 s = geo_map((vec2(p) + 0.5) * u.size.zw, u.p0, u.p1, u.p2, u.p3);
  bool out_of = s.x < 0.0 || s.x > 1.0 || s.y < 0.0 || s.y > 1.0;
  vec3 c = out_of ? vec3(0.0) : textureLod(t_src, s, 0.0).rgb;
#endif
  return enc1(luma(max(c, vec3(0.0))));
}

vec4 fs_main(VsOut v) {
  ivec2 f = ivec2(v.pos.xy);
  int last = int(u.size.y) - 1;
  vec4 l;
  for (int i = 0; i < 4; ++i) l[i] = framed_luma(ivec2(f.x, min(4 * f.y + i, last)));
  return l;
}
