// "p_body": one person narrowed or widened. aux1 = 32 x 1 profile (centre,
// half width), aux2 = soft map; p0 = (y0, y1, waist, waist band), p1 =
// (chin, chin ramp end, body, waist strengths), p2.x = largest shift.
vec4 fs_main(VsOut v) {
  vec2 f = v.uv;
  float vv = (f.y - u.p0.x) / max(u.p0.y - u.p0.x, 1e-4);
  float r = sat(vv) * 31.0;
  float i = min(floor(r), 30.0);
  float ti = r - i;
  vec4 a = texelFetch(t_aux1, ivec2(int(i), 0), 0);
  vec4 b = texelFetch(t_aux1, ivec2(int(i) + 1, 0), 0);
  float c = mix(a.x, b.x, ti);
  float hw = max(mix(a.y, b.y, ti), 0.002);
  float d = f.x - c;
  float ad = abs(d);
  float wb = (f.y - u.p0.z) / max(u.p0.w, 1e-6);
  float k = u.p1.z * smoothstep(u.p1.x, u.p1.y, f.y) + u.p1.w * exp(-wb * wb);
  k *= smoothstep(-0.06, 0.02, vv) * (1.0 - smoothstep(1.0, 1.06, vv));
  float fall = ad < hw ? smoothstep(0.0, 1.0, ad / hw) * 0.35 + 0.65 * ad / hw
                       : 1.0 - smoothstep(0.0, 1.0, (ad - hw) / (0.35 * hw));
  float m = clamp(k * hw, -u.p2.x, u.p2.x) * fall;
  m *= smoothstep(0.06, 0.5, texture(t_aux2, f).r);
  if (abs(m) * u.size.x < 0.02) return textureLod(t_src, f, 0.0);
  return sample_bicubic(t_src, f + vec2(sign(d) * m, 0.0));
}
