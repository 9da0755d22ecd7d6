// "light_wide": the colour without its highlights, premultiplied by its weight.
vec4 fs_main(VsOut v) { return light_wide_of(texture(t_src, v.uv).rgb); }
