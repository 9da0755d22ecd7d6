// "fetch_geo": the uploaded picture framed by the geometry in p0 ... p3;
// outside the source is transparent black. GEO_IDENTITY: no geometry;
// FRAME_TEXELS with it: the source is of the target's size, read by texel.
vec4 fs_main(VsOut v) {
#if defined(GEO_IDENTITY) && defined(FRAME_TEXELS)
  return texelFetch(t_src, ivec2(v.pos.xy), 0);
#elif defined(GEO_IDENTITY)
  return textureLod(t_src, v.uv, 0.0);
#else
  vec2 s = geo_map(v.uv, u.p0, u.p1, u.p2, u.p3);
  if (s.x < 0.0 || s.x > 1.0 || s.y < 0.0 || s.y > 1.0) return vec4(0.0);
  return textureLod(t_src, s, 0.0);
#endif
}
