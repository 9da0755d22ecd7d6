// "t_sunrays": rays from the sun at p1.xy through the march (aux1), kept to
// the sky (aux2, flags.y) and behind the subject (aux3, flags.w), with the
// sun's disc and glow; p0 = (amount, look, warmth, sun), p1.zw = (rays,
// penetration), p2.xy the brightness key.
// What comes from the uniforms alone is worked out once, in the vertex stage:
// sr_k0 = (the three ring counts, 1 / the beam's fall), sr_k1 = (1 / the rays'
// length, the start of their fade, 1 / its width, 1 / the long side),
// sr_k2 = (the disc's edge start, 1 / its width, 1 / the two glows' falls),
// sr_k3 = (tint, disc opacity), sr_k4 = (disc colour, 1 / the brightness
// key's width).
#ifdef QUENLORY_VERTEX
flat out vec4 sr_k0, sr_k1, sr_k2, sr_k3, sr_k4;
void sunrays_constants() {
  float rays = max(u.p1.z, 1.0);
  float look = u.p0.y;
  sr_k0 = vec4(floor(rays + 0.5), floor(rays * 1.7 + 3.0), floor(rays * 3.3 + 5.0),
               1.0 / max(mix(0.12, 1.1, look) * 0.9, 0.05));
  float len = max(mix(0.12, 1.1, look), 0.01);
  float big = max(max(u.size.x, u.size.y), 1.0);
  sr_k1 = vec4(1.0 / len, len * 1.4, 1.0 / (len * 2.4 - len * 1.4), 1.0 / big);
  float disc_r = max(u.p0.w, 0.0) * 0.04;
  float e = max(disc_r * 0.18, 1.0 / big);
  sr_k2 =
      vec4(disc_r - e, 1.0 / (2.0 * e), 1.0 / (disc_r * 1.6 + 0.004), 1.0 / (disc_r * 6.0 + 0.03));
  vec3 tint = warm(vec3(1.0, 0.90, 0.74), u.p0.z);
  sr_k3 = vec4(tint, sat(u.p0.x * 2.0));
  sr_k4 = vec4(mix(tint, vec3(1.0), 0.5) * 1.9, 1.0 / (u.p2.y - u.p2.x));
}
#define QUENLORY_VERTEX_EXTRA sunrays_constants
#else
flat in vec4 sr_k0, sr_k1, sr_k2, sr_k3, sr_k4;
#endif

float cube(float x) { return x * x * x; }
// The smooth step from e0 with 1 / its width w.
float step_by(float e0, float w, float x) {
  float t = clamp((x - e0) * w, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}
// x from 0 to n + 1 along the circle: the cell and the next, wrapping round.
float ring(float x, float n) {
  float i = floor(x);
  float f = x - i;
  f = f * f * (3.0 - 2.0 * f);
  float i0 = i < 0.0 ? i + n : (i >= n ? i - n : i);
  float i1 = i0 + 1.0 >= n ? 0.0 : i0 + 1.0;
  return mix(hash2(vec2(i0, n)), hash2(vec2(i1, n)), f);
}
vec4 fs_main(VsOut v) {
  vec4 s = texelFetch(t_src, clamp(ivec2(v.uv * u.size.xy), ivec2(0), ivec2(u.size.xy) - 1), 0);
  vec2 d = (v.uv - u.p1.xy) * u.size.xy * sr_k1.w;
  float r = length(d);
  float a = r > 0.00001 ? (atan(d.y, d.x) + PI) / (2.0 * PI) : 0.0;
  float ka = sr_k0.x, kb = sr_k0.y, kc = sr_k0.z;
  float beam = pow(ring(a * ka, ka), 1.4) * mix(0.4, 1.3, ring(a * ka + 0.5, ka)) +
               0.7 * pow(ring(a * kb + 0.21, kb), 2.2) + 0.35 * cube(ring(a * kc + 0.63, kc));
  beam = mix(0.55, beam * 0.75, 0.65 * smoothstep(0.0, 0.06, r) * exp(-r * sr_k0.w));
  float pass_ = u.p1.w;
  float bright = step_by(u.p2.x, sr_k4.w, enc1(max(luma(s.rgb), 0.0)));
  float sub = u.flags.w > 0.5 ? texture(t_aux3, v.uv).r : 0.0;
  float sky = u.flags.y > 0.5 ? max(texture(t_aux2, v.uv).r, bright * 0.8) : bright;
  float path = texture(t_aux1, v.uv).r;
  float way = smoothstep(0.02, 0.7, path);
  float ray = way * beam * exp(-r * sr_k1.x) * (1.0 - step_by(sr_k1.y, sr_k1.z, r));
  float front = mix(1.0, 0.10 + 0.75 * pass_, sub) * mix(0.55 + 0.45 * pass_, 1.0, sky);
  float sun = max(u.p0.w, 0.0);
  float free_ = sky * (1.0 - sub);
  float disc = sun > 0.0 ? (1.0 - step_by(sr_k2.x, sr_k2.y, r)) * free_ : 0.0;
  float glow = sun * (0.9 * exp(-r * sr_k2.z) + 0.35 * exp(-r * sr_k2.w)) *
               mix(0.25 + 0.4 * pass_, 1.0, free_) * smoothstep(0.0, 0.35, path + 0.15);
  vec3 tint = sr_k3.rgb;
  vec3 add = tint * (ray * 0.95 * front + glow * 0.9) * u.p0.x;
  // Screen-like, so that bright clouds cannot burn out.
  vec3 c = s.rgb + add * max(vec3(1.0) - s.rgb, vec3(0.0)) / max(1.0 + 0.6 * luma(add), 0.1);
  c = mix(c, sr_k4.rgb, disc * sr_k3.w);
  return vec4(c, s.a);
}
