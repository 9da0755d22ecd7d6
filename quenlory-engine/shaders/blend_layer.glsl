// "blend_layer": a layer (t_aux1) over the working picture through its mask
// (t_aux2 r); p0.xy = (blend code, opacity). Codes 1 to 8 blend sRGB-encoded
// values, 9 and 10 mix OKLab lightness and colour, 0 and others take the top.
// BLEND_CODE_<n> fixes the code at n, so only that mode is built.
#if defined(BLEND_CODE_0)
#define BLEND_CODE 0
#elif defined(BLEND_CODE_1)
#define BLEND_CODE 1
#elif defined(BLEND_CODE_2)
#define BLEND_CODE 2
#elif defined(BLEND_CODE_3)
#define BLEND_CODE 3
#elif defined(BLEND_CODE_4)
#define BLEND_CODE 4
#elif defined(BLEND_CODE_5)
#define BLEND_CODE 5
#elif defined(BLEND_CODE_6)
#define BLEND_CODE 6
#elif defined(BLEND_CODE_7)
#define BLEND_CODE 7
#elif defined(BLEND_CODE_8)
#define BLEND_CODE 8
#elif defined(BLEND_CODE_9)
#define BLEND_CODE 9
#elif defined(BLEND_CODE_10)
#define BLEND_CODE 10
#endif
vec3 blend_mode(int m, vec3 bl, vec3 tl) {
  if (m >= 1 && m <= 8) {
    vec3 b = enc3(max(bl, vec3(0.0)));
    vec3 s = enc3(max(tl, vec3(0.0)));
    vec3 r;
    if (m == 1) r = b * s;
    else if (m == 2) r = 1.0 - (1.0 - b) * (1.0 - s);
    else if (m == 3) r = mix(2.0 * b * s, 1.0 - 2.0 * (1.0 - b) * (1.0 - s), step(0.5, b));
    else if (m == 4) r = mix(b - (1.0 - 2.0 * s) * b * (1.0 - b), b + (2.0 * s - 1.0) * (sqrt(max(b, 0.0)) - b), step(0.5, s));
    else if (m == 5) r = mix(2.0 * b * s, 1.0 - 2.0 * (1.0 - b) * (1.0 - s), step(0.5, s));
    else if (m == 6) r = min(b, s);
    else if (m == 7) r = max(b, s);
    else r = abs(b - s);
    return dec3(r);
  }
  if (m == 9 || m == 10) {
    vec3 lb = to_lab(max(bl, vec3(0.0)));
    vec3 lt = to_lab(max(tl, vec3(0.0)));
    return m == 9 ? from_lab(vec3(lb.x, lt.yz)) : from_lab(vec3(lt.x, lb.yz));
  }
  return tl;
}

vec4 fs_main(VsOut v) {
  vec4 b = texture(t_src, v.uv);
  vec4 t = texture(t_aux1, v.uv);
  float mask = sat(texture(t_aux2, v.uv).r);
  float a = t.a * u.p0.y * mask;
#ifdef BLEND_CODE
  vec3 res = blend_mode(BLEND_CODE, b.rgb, t.rgb);
#else
  vec3 res = blend_mode(int(round(u.p0.x)), b.rgb, t.rgb);
#endif
  return vec4(mix(b.rgb, res, a), b.a + a * (1.0 - b.a));
}
