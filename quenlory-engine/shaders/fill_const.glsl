// "fill_const": p0 everywhere.
vec4 fs_main(VsOut v) { return u.p0; }
