// "t_clone": one clone or heal spot. p0 = (to, from) as fractions, p1 =
// (radius in pixels, softness, opacity, heal).
vec3 lg(vec3 x) { return log(enc3(max(x, vec3(0.0))) + vec3(0.08)); }
vec3 med3(vec3 a, vec3 b, vec3 c) { return max(min(a, b), min(max(a, b), c)); }
bool within(vec2 p, vec2 full) { return p.x >= 0.0 && p.y >= 0.0 && p.x <= full.x && p.y <= full.y; }
vec3 at(vec2 p, vec2 full) { return textureLod(t_src, p / full, 0.0).rgb; }

vec4 fs_main(VsOut v) {
  vec2 full = u.size.xy;
  vec4 s = textureLod(t_src, v.uv, 0.0);
  vec2 tp = u.p0.xy * full;
  vec2 sp = tp + round(u.p0.zw * full - tp);
  vec2 d = v.uv * full - tp;
  float R = u.p1.x;
  float r = length(d);
  vec2 g = sp + d;
  if (r >= R || !within(g, full)) return s;
  vec3 c = at(g, full);
  if (u.p1.w > 0.5) {
    vec3 vk[40];
    float ok[40];
    vec3 mean = vec3(0.0);
    float count = 0.0;
    for (int k = 0; k < 40; ++k) {
      float a = (float(k) + 0.5) * 2.0 * PI / 40.0;
      vec2 e = vec2(cos(a), sin(a));
      vec3 d0 = lg(at(tp + e * R, full)) - lg(at(sp + e * R, full));
      vec3 d1 = lg(at(tp + e * R * 1.08, full)) - lg(at(sp + e * R * 1.08, full));
      vec3 d2 = lg(at(tp + e * R * 1.16, full)) - lg(at(sp + e * R * 1.16, full));
      vk[k] = med3(d0, d1, d2);
      ok[k] = within(tp + e * R * 1.16, full) && within(sp + e * R * 1.16, full) ? 1.0 : 0.0;
      mean += ok[k] * vk[k];
      count += ok[k];
    }
    mean /= max(count, 1.0);
    vec3 spread = vec3(0.0);
    for (int k = 0; k < 40; ++k) spread += ok[k] * abs(vk[k] - mean);
    vec3 dev = max(1.6 * spread / max(count, 1.0), vec3(0.05));
    vec2 n = d / R * min(r / R, 0.985) / max(r / R, 1e-5);
    vec3 acc = vec3(0.0), hs = vec3(0.0);
    for (int k = 0; k < 40; ++k) {
      float a = (float(k) + 0.5) * 2.0 * PI / 40.0;
      vec2 z = n - vec2(cos(a), sin(a));
      vec3 far = abs(vk[k] - mean) / dev;
      vec3 far4 = far * far * far * far;
      vec3 h = vec3(ok[k]) / ((dot(z, z) + 0.012) * (vec3(1.0) + far4));
      acc += h * vk[k];
      hs += h;
    }
    c = dec3(max(exp(lg(c) + acc / max(hs, vec3(1e-6))) - vec3(0.08), vec3(0.0)));
  }
  float m = (1.0 - smoothstep(1.0 - max(u.p1.y, 0.02), 1.0, r / R)) * u.p1.z;
  return vec4(mix(s.rgb, c, m), s.a);
}
