// "p_bokeh_opaque": the picture premultiplied by a weight of 1, as "p_premul"
// mode 2 gives it where the matte and its wide blur are 0.
vec4 fs_main(VsOut v) { return vec4(texture(t_src, v.uv).rgb, 1.0); }
