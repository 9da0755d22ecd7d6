// "p_face": one face retouched. Uniform block 1 = 150 landmark rings and
// circles relative to the face, aux2 = blurred encoded picture of the rectangle
// p5 = (x, y, 1 / width, 1 / height) in pixels, aux3 = hold map.
// p0 = (centre, width, height) in pixels, p1 = (eye axis, reach), p2..p4 =
// light, slim, eye whiten, eye size, iris, dark circles, red eye, lips, teeth.
// FACE_NO_* switches take out the parts whose sliders are 0.
float ss(float a, float b, float x) {
  float t = clamp((x - a) / (b - a), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}
layout(std140, binding = 1) uniform FaceRings {
  vec4 face_rings[150];
};
vec2 lm(int i) { return u.p0.xy + face_rings[i].xy * u.p0.z; }
vec3 one(int i) {
  vec4 t = face_rings[144 + i];
  return vec3(u.p0.xy + t.xy * u.p0.z, t.z * u.p0.z);
}

// Signed distance from q to the closed ring of n points from texel o, negative inside.
float ring(vec2 q, int o, int n) {
  float d = 1e20;
  bool inside = false;
  vec2 pj = lm(o + n - 1);
  for (int i = 0; i < n; ++i) {
    vec2 pi = lm(o + i);
    vec2 e = pj - pi, w = q - pi;
    vec2 b = w - e * clamp(dot(w, e) / max(dot(e, e), 1e-12), 0.0, 1.0);
    d = min(d, dot(b, b));
    bool c1 = q.y >= pi.y, c2 = q.y < pj.y, c3 = e.x * w.y > e.y * w.x;
    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) inside = !inside;
    pj = pi;
  }
  return inside ? -sqrt(d) : sqrt(d);
}

vec3 lift(vec3 c, float n) { return scale_luma(c, dec1(max(n, 0.0))); }

vec4 fs_main(VsOut v) {
  vec2 px = v.uv * u.size.xy;
  float F = u.p0.z;
  vec4 S0 = texture(t_src, v.uv);
  if (length(px - u.p0.xy) > u.p1.z * F) return S0;
  vec2 axis = u.p1.xy;
  vec2 q = px;
  float slim = u.p2.y;
#ifndef FACE_NO_SLIM
  if (slim != 0.0) {
    float hold = ss(0.02, 0.5, texture(t_aux3, v.uv).r);
    vec2 d = q - u.p0.xy;
    float hw = 0.5 * F;
    float uu = dot(d, axis) / hw, vv = dot(d, vec2(-axis.y, axis.x)) / (0.5 * u.p0.w);
    float a = abs(uu);
    float wt = ss(-0.45, 0.4, vv) * (1.0 - ss(0.95, 1.7, vv));
    float edge = mix(1.0, 0.5, ss(0.1, 1.0, vv));
    q += axis * sign(uu) * hw * 0.11 * slim * wt * hold * ss(0.0, edge, a) * (1.0 - ss(edge, edge + 0.85, a));
  }
#endif
#ifndef FACE_NO_EYE_SIZE
  if (u.p2.w != 0.0) {
    for (int k = 2; k <= 3; ++k) {
      vec3 c = one(k);
      vec2 d = q - c.xy;
      float t = dot(d, d) / max(c.z * c.z, 1e-6);
      if (t < 1.0) q -= d * u.p2.w * 0.24 * (1.0 - t) * (1.0 - t);
    }
  }
#endif
  vec4 smp = dot(q - px, q - px) > 0.000001 ? sample_bicubic(t_src, q * u.size.zw) : S0;
  vec3 c = max(smp.rgb, vec3(0.0));
  vec3 neg = smp.rgb - c;

  float eA = ring(q, 36, 16), eB = ring(q, 52, 16), e = min(eA, eB);
  float soft = max(0.006 * F, 1.0);
#ifndef FACE_NO_LIGHT
  if (u.p2.x > 0.0) {
    float m = ss(0.05 * F, -0.16 * F, ring(q, 0, 36)) * u.p2.x;
    float l = enc1(luma(c));
    c = lift(c, l + 0.8 * m * l * max(1.0 - l, 0.0) * (1.0 - 0.35 * l));
  }
#endif
#ifndef FACE_NO_DARK
  if (u.p3.y > 0.0) {
    float dA = ring(q, 108, 18), dB = ring(q, 126, 18);
    float m = ss(0.06 * F, -0.005 * F, min(dA, dB)) * ss(0.002 * F, 0.016 * F, e) * u.p3.y;
    if (m > 0.0) {
      vec2 ch = (dA < dB ? one(4) : one(5)).xy;
      vec3 r = texture(t_aux2, (ch - u.p5.xy) * u.p5.zw).rgb;
      vec3 b = texture(t_aux2, (q - u.p5.xy) * u.p5.zw).rgb;
      float g = clamp(luma(r) - luma(b), 0.0, 0.25);
      c = lift(c, enc1(luma(c)) + 0.85 * g * m);
      vec3 Lc = to_lab(c), R = to_lab(dec3(r)), B = to_lab(dec3(b));
      Lc.yz += (R.yz * Lc.x / max(R.x, 0.01) - B.yz * Lc.x / max(B.x, 0.01)) * 0.6 * m * ss(0.0, 0.05, g);
      c = from_lab(Lc);
    }
  }
#endif
  float white = u.p2.z, iris = u.p3.x, red = u.p3.z;
#ifndef FACE_NO_EYES
  if (e < 2.0 * soft && white + iris + red > 0.0) {
    vec3 I = eA < eB ? one(0) : one(1);
    vec2 d = (q - I.xy) / I.z;
    float r = length(d);
    float inside = ss(0.0, -soft, e);
    float g = max(1.0 / I.z, 0.05);
    float l = enc1(luma(c));
    if (red > 0.0) {
      float k = (c.r - max(c.g, c.b)) / (c.r + 0.004);
      float m = ss(0.18, 0.38, k) * (1.0 - ss(0.08, 0.2, (c.g - c.b) / (c.r + 0.004))) *
                (1.0 - ss(0.6, 0.85, r)) * ss(0.0, 0.02, c.r) * red * ss(soft, -soft, e);
      c = mix(c, vec3(0.7 * min(c.g, c.b) + 0.004), m);
    }
    if (white > 0.0) {
      float m = inside * ss(1.0, 1.14, r + g) * ss(0.24, 0.45, l) * white;
      vec3 L = to_lab(c);
      L.x = L.x + m * 0.14 * L.x * max(1.05 - L.x, 0.0) * 2.2;
      L.yz *= 1.0 - 0.72 * m;
      c = from_lab(L);
    }
    if (iris > 0.0) {
      float m = inside * (1.0 - ss(0.86 - g, 1.02, r)) * ss(0.34, 0.55, r) * (1.0 - ss(0.55, 0.75, l)) *
                iris * (0.75 + 0.5 * clamp(0.8 * d.y + 0.4, 0.0, 1.0));
      vec3 L = to_lab(c);
      float c0 = length(L.yz);
      L.x *= 1.0 + 0.24 * m;
      L.yz *= min(1.0 + 0.3 * m, max(c0, 0.12) / max(c0, 0.0001));
      c = from_lab(L);
    }
  }
#endif
  float lips = u.p3.w, teeth = u.p4.x;
#ifndef FACE_NO_MOUTH
  if (lips + teeth > 0.0) {
    float inner = ring(q, 88, 20);
    if (lips > 0.0) {
      float m = ss(0.6 * soft, -1.6 * soft, ring(q, 68, 20)) * ss(-0.5 * soft, 0.7 * soft, inner) * lips;
      vec3 L = to_lab(c);
      float ch = length(L.yz);
      vec2 h = ch > 0.0001 ? L.yz / ch : vec2(1.0, 0.0);
      h = normalize(mix(h, vec2(0.94, 0.34), 0.35 * m));
      L.x *= 1.0 - 0.06 * m;
      L.yz = h * (ch * (1.0 + 0.3 * m) + 0.015 * m);
      c = from_lab(L);
    }
    if (teeth > 0.0) {
      vec3 L = to_lab(c);
      float m = ss(0.3 * soft, -0.8 * soft, inner) * ss(0.38, 0.55, L.x) * (1.0 - ss(0.055, 0.095, L.y)) * teeth;
      L.x = L.x + 0.3 * m * L.x * max(1.0 - L.x, 0.0);
      L.y *= 1.0 - 0.4 * m;
      L.z *= 1.0 - 0.75 * m;
      c = from_lab(L);
    }
  }
#endif
  return vec4(c + neg, smp.a);
}
