// "rd_y0": the luma the raw detail rounds sharpen.
vec4 fs_main(VsOut v) {
  float y = luma(max(texture(t_src, v.uv).rgb, vec3(0.0001)));
  return vec4(y, y, y, 1.0);
}
