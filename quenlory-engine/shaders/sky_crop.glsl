// "sky_crop": the part of the picture (source) from pixel p0.xy on, texel
// for texel. SKY_CROP_MAP: the map (source) sampled at the centres of those
// pixels of a picture of p0.zw pixels, as a pass of the picture's size
// samples it.
vec4 fs_main(VsOut v) {
  vec2 at = floor(v.pos.xy) + u.p0.xy;
#ifdef SKY_CROP_MAP
  return texture(t_src, (at + 0.5) / u.p0.zw);
#else
  return texelFetch(t_src, ivec2(at), 0);
#endif
}
