// "sky_norm": the sky estimate from its local (source) and wide (aux1) sums.
vec4 fs_main(VsOut v) { return vec4(sky_mean(texture(t_src, v.uv), texture(t_aux1, v.uv)), 1.0); }
