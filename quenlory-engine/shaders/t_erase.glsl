// "t_erase": an inpainted patch (t_aux1) of the source photo carried through
// the current geometry (p2..p5) and matched at its rim to how the picture has
// changed; p1 = patch rectangle, p6.x = resolution scale.
vec2 patch_uv(vec2 o) { return (geo_map(o, u.p2, u.p3, u.p4, u.p5) - u.p1.xy) / u.p1.zw; }
bool inside01(vec2 q) { return q.x >= 0.0 && q.x <= 1.0 && q.y >= 0.0 && q.y <= 1.0; }
vec3 lgc(vec3 c) { return log(enc3(max(c, vec3(0.0))) + vec3(0.08)); }

vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  if (u.flags.z < 0.5 || u.p1.z <= 0.0 || u.p1.w <= 0.0) return s;
  vec2 gq = patch_uv(v.uv);
  if (!inside01(gq)) return s;
  vec4 f = textureLod(t_aux1, gq, 0.0);
  if (f.a <= 0.0) return s;
  vec2 px = u.size.zw * max(u.p6.x, 1e-4);
  vec3 q = vec3(0.0);
  float wsum = 0.0;
  for (int k = 0; k < 12; ++k) {
    float th = radians(float(k) * 30.0);
    vec2 dir = vec2(cos(th), sin(th)) * px;
    float r = 2.0;
    for (int i = 0; i < 28; ++i) {
      vec2 ou = v.uv + dir * r;
      if (!inside01(ou)) break;
      vec2 pq = patch_uv(ou);
      if (!inside01(pq)) break;
      vec4 o = textureLod(t_aux1, pq, 0.0);
      if (o.a < 0.002) {
        q += (lgc(textureLod(t_src, ou, 0.0).rgb) - lgc(o.rgb)) / r;
        wsum += 1.0 / r;
        break;
      }
      r *= 1.5;
    }
  }
  vec3 c = f.rgb;
  if (wsum > 0.0) {
    vec3 qq = q / wsum;
    if (abs(qq.r) + abs(qq.g) + abs(qq.b) >= 0.02)
      c = dec3(max(exp(lgc(f.rgb) + qq) - vec3(0.08), vec3(0.0)));
  }
  return vec4(mix(s.rgb, c, sat(f.a)), s.a);
}
