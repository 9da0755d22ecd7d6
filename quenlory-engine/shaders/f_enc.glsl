// "f_enc": the picture sRGB-encoded, for blurs in display values.
vec4 fs_main(VsOut v) { return vec4(enc3(max(texture(t_src, v.uv).rgb, vec3(0.0))), 1.0); }
