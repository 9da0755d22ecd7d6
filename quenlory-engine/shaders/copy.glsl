// "copy": the source as it is.
vec4 fs_main(VsOut v) { return texture(t_src, v.uv); }
