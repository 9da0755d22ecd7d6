// "copy": the source as it is. COPY_TEXEL: texel for texel into a target of
// the source's size, read unfiltered.
vec4 fs_main(VsOut v) {
#ifdef COPY_TEXEL
  return texelFetch(t_src, ivec2(v.pos.xy), 0);
#else
  return texture(t_src, v.uv);
#endif
}
