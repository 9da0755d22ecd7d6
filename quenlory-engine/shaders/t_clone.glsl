// "t_clone": one clone or heal spot. p0 = (to, from) as fractions, p1 =
// (radius in pixels, softness, opacity, heal); aux1 = the rim of a heal
// spot ("t_clone_rim") in row p2.x. CLONE_COPY: no healing.
vec3 lg(vec3 x) { return log(enc3(max(x, vec3(0.0))) + vec3(0.08)); }
bool within(vec2 p, vec2 full) { return p.x >= 0.0 && p.y >= 0.0 && p.x <= full.x && p.y <= full.y; }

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
  vec3 c = textureLod(t_src, g / full, 0.0).rgb;
#ifndef CLONE_COPY
  if (u.p1.w > 0.5) {
    int row = int(u.p2.x);
    vec3 mean = vec3(0.0);
    float count = 0.0;
    for (int k = 0; k < 40; ++k) {
      vec4 t = texelFetch(t_aux1, ivec2(k, row), 0);
      mean += t.a * t.rgb;
      count += t.a;
    }
    mean /= max(count, 1.0);
    vec3 spread = vec3(0.0);
    for (int k = 0; k < 40; ++k) {
      vec4 t = texelFetch(t_aux1, ivec2(k, row), 0);
      spread += t.a * abs(t.rgb - mean);
    }
    vec3 dev = max(1.6 * spread / max(count, 1.0), vec3(0.05));
    vec2 n = d / R * min(r / R, 0.985) / max(r / R, 1e-5);
    vec3 acc = vec3(0.0), hs = vec3(0.0);
    for (int k = 0; k < 40; ++k) {
      float a = (float(k) + 0.5) * 2.0 * PI / 40.0;
      vec2 z = n - vec2(cos(a), sin(a));
      vec4 t = texelFetch(t_aux1, ivec2(k, row), 0);
      vec3 far = abs(t.rgb - mean) / dev;
      vec3 far4 = far * far * far * far;
      vec3 h = vec3(t.a) / ((dot(z, z) + 0.012) * (vec3(1.0) + far4));
      acc += h * t.rgb;
      hs += h;
    }
    c = dec3(max(exp(lg(c) + acc / max(hs, vec3(1e-6))) - vec3(0.08), vec3(0.0)));
  }
#endif
  float m = (1.0 - smoothstep(1.0 - max(u.p1.y, 0.02), 1.0, r / R)) * u.p1.z;
  return vec4(mix(s.rgb, c, m), s.a);
}
