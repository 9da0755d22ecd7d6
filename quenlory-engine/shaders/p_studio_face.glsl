// "p_studio_face": a face's relief blended into the normals (t_src). size =
// working picture; p0 = (centre, axis), p1 = (half width, height share),
// p2 = (landmarks 168, 1), p3 = (eye centres), all in pixels.
float g2(float t) { return exp(-t * t); }

float relief(vec2 p) {
  float fw = u.p1.x, fh = u.p1.y;
  vec2 ax = u.p0.zw, pr = vec2(-ax.y, ax.x);
  vec2 d = p - u.p0.xy;
  float x = dot(d, ax) / fw, y = dot(d, pr) / fh;
  float e = sqrt(max(1.0 - x * x - 0.9 * y * y, 0.0)) * 0.85 * fw;
  vec2 s = u.p2.zw - u.p2.xy;
  float t = clamp(dot(p - u.p2.xy, s) / max(dot(s, s), 1.0), 0.0, 1.0);
  float q = length(p - (u.p2.xy + s * t));
  e += 0.26 * fw * g2(q / (0.1 * fw)) * mix(0.35, 1.0, t);
  e -= 0.1 * fw * (g2(length(p - u.p3.xy) / (0.2 * fw)) + g2(length(p - u.p3.zw) / (0.2 * fw)));
  return e;
}

vec4 fs_main(VsOut v) {
  vec4 n = texture(t_src, v.uv);
  vec2 f = v.uv * u.size.xy;
  float st = 0.03 * u.p1.x;
  vec2 g = vec2(relief(f + vec2(st, 0.0)) - relief(f - vec2(st, 0.0)),
                relief(f + vec2(0.0, st)) - relief(f - vec2(0.0, st))) / (2.0 * st);
  vec2 ax = u.p0.zw, pr = vec2(-ax.y, ax.x);
  vec2 d = f - u.p0.xy;
  float r = length(vec2(dot(d, ax) / u.p1.x, dot(d, pr) / u.p1.y));
  float w = 1.0 - smoothstep(0.78, 1.02, r);
  return vec4(normalize(mix(n.xyz, normalize(vec3(-g.x, -g.y, 1.0)), 0.85 * w)), n.a);
}
