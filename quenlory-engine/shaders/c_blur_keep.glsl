// "c_blur_keep": the blur (aux1) outside the subject (aux2).
vec4 fs_main(VsOut v) { return keep_subject(texture(t_aux1, v.uv).rgb, t_src, t_aux2, v.uv); }
