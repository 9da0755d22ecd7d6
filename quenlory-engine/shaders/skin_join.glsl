// "skin_join": the per-channel maximum of two maps.
vec4 fs_main(VsOut v) { return max(texture(t_src, v.uv), texture(t_aux1, v.uv)); }
