// "t_clone_rim": a heal spot's rim, once per spot: texel k of 40 holds the
// median log difference between target and source rim in direction k and
// whether that direction lies inside the picture. size = the picture's;
// p0, p1 as for "t_clone". RIM_TABLE: row j measures spot j, whose p0 and
// p1 are texels 0 and 1 of row j of aux1.
vec3 lg(vec3 x) { return log(enc3(max(x, vec3(0.0))) + vec3(0.08)); }
vec3 med3(vec3 a, vec3 b, vec3 c) { return max(min(a, b), min(max(a, b), c)); }
bool within(vec2 p, vec2 full) { return p.x >= 0.0 && p.y >= 0.0 && p.x <= full.x && p.y <= full.y; }
vec3 at(vec2 p, vec2 full) { return textureLod(t_src, p / full, 0.0).rgb; }

vec4 fs_main(VsOut v) {
  vec2 full = u.size.xy;
#ifdef RIM_TABLE
  int j = int(v.pos.y);
  vec4 p0 = texelFetch(t_aux1, ivec2(0, j), 0), p1 = texelFetch(t_aux1, ivec2(1, j), 0);
#else
  vec4 p0 = u.p0, p1 = u.p1;
#endif
  vec2 tp = p0.xy * full;
  vec2 sp = tp + round(p0.zw * full - tp);
  float R = p1.x;
  float k = floor(v.uv.x * 40.0);
  float a = (k + 0.5) * 2.0 * PI / 40.0;
  vec2 e = vec2(cos(a), sin(a));
  vec3 d0 = lg(at(tp + e * R, full)) - lg(at(sp + e * R, full));
  vec3 d1 = lg(at(tp + e * R * 1.08, full)) - lg(at(sp + e * R * 1.08, full));
  vec3 d2 = lg(at(tp + e * R * 1.16, full)) - lg(at(sp + e * R * 1.16, full));
  bool ok = within(tp + e * R * 1.16, full) && within(sp + e * R * 1.16, full);
  return vec4(med3(d0, d1, d2), ok ? 1.0 : 0.0);
}
