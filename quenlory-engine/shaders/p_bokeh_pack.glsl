// "p_bokeh_pack": the sharp background (t_src, of the target's size) with
// the blurred circle of confusion (aux1) sampled at each texel's centre in
// alpha, for a gather that reads both in one.
vec4 fs_main(VsOut v) {
  return vec4(texelFetch(t_src, ivec2(v.pos.xy), 0).rgb, textureLod(t_aux1, v.uv, 0.0).r);
}
