// "t_curves": channel curves on the encoded values, then the luminance curve
// when p0.x is set (CURVES_NO_LUMA: it is not); the lookup (aux1) holds r,
// g, b curves and luma in a.
vec4 curve_at(float x) { return texture(t_aux1, vec2((sat(x) * 1023.0 + 0.5) / 1024.0, 0.5)); }

vec4 fs_main(VsOut v) {
  vec4 s = texelFetch(t_src, ivec2(v.pos.xy), 0);
  vec3 e = enc3(s.rgb);
  vec3 o = vec3(curve_at(e.r).r, curve_at(e.g).g, curve_at(e.b).b) + e - sat3(e);
  vec3 c = dec3(o);
#ifndef CURVES_NO_LUMA
  float l = enc1(luma(c));
  float lc = curve_at(l).a + l - sat(l);
  if (u.p0.x > 0.5) c = scale_luma(c, dec1(lc));
#endif
  return vec4(c, s.a);
}
