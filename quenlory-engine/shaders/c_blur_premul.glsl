// "c_blur_premul": the picture without its subject (aux1), premultiplied.
// PREMUL_DOWN: that of the picture shrunk for a wide blur (BOX_MEAN).
vec4 bare(vec4 s, vec2 uv) {
  float k = 1.0 - smoothstep(0.2, 0.6, texture(t_aux1, uv).r);
  return vec4(s.rgb * k, k);
}

vec4 bare_at(ivec2 p, ivec2 size) { return bare(texelFetch(t_src, p, 0), (vec2(p) + 0.5) / vec2(size)); }

vec4 fs_main(VsOut v) {
#ifdef PREMUL_DOWN
  BOX_MEAN(sum, bare_at);
  return sum;
#else
  return bare(texture(t_src, v.uv), v.uv);
#endif
}
