// "c_match": colours and tones moved towards a reference (aux1, sRGB-encoded
// Rec.709); p0 = (amount, keep luma).
// The statistics, and what comes from them alone, are worked out once, in
// the vertex stage: k0 = (chroma factor, lightness factor, picture's mean
// lightness, lightness shift), k1.xy = the tint.
#ifdef QUENLORY_VERTEX
flat out vec4 match_k0, match_k1;

vec3 half3(vec3 x) {
  return vec3(unpackHalf2x16(packHalf2x16(x.xy)), unpackHalf2x16(packHalf2x16(x.zz)).x);
}

// The Lab colour of grid point (x, y) of the picture or the reference.
vec3 grid_lab(bool reference, int x, int y) {
  const mat3 TO2020 = mat3(vec3(0.6274039, 0.0690973, 0.0163914),
                           vec3(0.329283, 0.9195404, 0.0880133),
                           vec3(0.0433131, 0.0113623, 0.8955953));
  vec2 q = (vec2(x, y) + 0.5) / 32.0;
  vec3 c = reference ? TO2020 * dec3(textureLod(t_aux1, q, 0.0).rgb) : textureLod(t_src, q, 0.0).rgb;
  return to_lab(max(c, vec3(0.0)));
}

// Lab mean and deviation over the 32 x 32 grid, summed row by row, rounded
// to half floats as a statistics texture would hold them.
void lab_stats(bool reference, out vec3 mean, out vec3 dev) {
  vec3 sum = vec3(0.0), sq = vec3(0.0);
  for (int y = 0; y < 32; ++y) {
    vec3 rs = vec3(0.0), rq = vec3(0.0);
    for (int x = 0; x < 32; ++x) {
      vec3 l = grid_lab(reference, x, y);
      rs += l;
      rq += l * l;
    }
    sum += rs;
    sq += rq;
  }
  vec3 m = sum / 1024.0;
  mean = half3(m);
  dev = half3(sqrt(max(sq / 1024.0 - m * m, vec3(0.0))));
}

void match_constants() {
  vec3 sm, ss, rm, rs;
  lab_stats(false, sm, ss);
  lab_stats(true, rm, rs);
  float chroma_k = clamp(length(rs.yz) / max(1e-4, length(ss.yz)), 0.75, 1.35);
  float lr = clamp(rs.x / max(ss.x, 1e-4), 0.7, 1.4);
  vec2 tint = rm.yz - sm.yz;
  float n = length(tint);
  if (n > 0.03) tint *= (0.03 + 0.35 * (n - 0.03)) / n;
  match_k0 = vec4(chroma_k, lr, sm.x, clamp(rm.x - sm.x, -0.08, 0.08));
  match_k1 = vec4(tint, 0.0, 0.0);
}
#define QUENLORY_VERTEX_EXTRA match_constants
#else
flat in vec4 match_k0, match_k1;
#endif

float sq(float x) { return x * x; }
float angle_of(vec2 p) { return p.x == 0.0 && p.y == 0.0 ? 0.0 : atan(p.y, p.x); }

vec4 fs_main(VsOut v) {
  vec4 s = texelFetch(t_src, ivec2(v.pos.xy), 0);
  float chroma_k = match_k0.x, lr = match_k0.y;
  vec3 L = to_lab(s.rgb);
  float lx = (L.x - match_k0.z) * lr + match_k0.z + match_k0.w;
  float ch = length(L.yz);
  vec2 tint = match_k1.xy;
  float band = 0.55 + 0.45 * exp(-sq((L.x - 0.6) / 0.3));
  vec2 ab = L.yz * mix(chroma_k, 1.0, smoothstep(0.08, 0.16, ch)) +
            tint * band * (1.0 - 0.6 * smoothstep(0.03, 0.12, ch));
  vec3 a = vec3(L.x, ch, angle_of(L.yz));
  vec3 b = vec3(lx, length(ab), 0.0);
  // The turn from the colour's hue to the moved one's, held within lim,
  // without angles: an unheld turn lands on the moved hue's direction, a
  // held one turns by lim towards it (lim is at most 0.55, where the series
  // below are exact in floats). A colour without chroma has hue 0.
  vec2 ua = ch > 0.0 ? L.yz / ch : vec2(1.0, 0.0);
  vec2 ub = b.y > 0.0 ? ab / b.y : vec2(1.0, 0.0);
  float turn_cos = dot(ua, ub), turn_sin = ua.x * ub.y - ua.y * ub.x;
  float lim = mix(0.55, 0.12, smoothstep(0.02, 0.1, a.y));
  float skin = exp(-sq((a.z - 0.85) / 0.5));
  float sky = exp(-sq((a.z + 1.95) / 0.45));
  float leaf = exp(-sq((a.z - 2.3) / 0.45));
  float memory = max(skin, max(sky, leaf)) * smoothstep(0.02, 0.05, a.y);
  lim *= 1.0 - 0.6 * memory;
  float l2 = lim * lim;
  float c = 1.0 + l2 * (-0.5 + l2 * (1.0 / 24.0 + l2 * (-1.0 / 720.0 + l2 * (1.0 / 40320.0 -
                                                                           l2 / 3628800.0))));
  float sn = lim * (1.0 + l2 * (-1.0 / 6.0 + l2 * (1.0 / 120.0 + l2 * (-1.0 / 5040.0 +
                                                                     l2 / 362880.0))));
  sn = turn_sin < 0.0 ? -sn : sn;
  vec2 dir = turn_cos >= c ? ub : vec2(c * ua.x - sn * ua.y, sn * ua.x + c * ua.y);
  b.y = clamp_w(b.y, a.y * mix(0.7, 0.9, memory), a.y * 1.35 + 0.01);
  vec3 M = vec3(b.x, b.y * dir);
  M.x = mix(M.x, L.x, u.p0.y) * smoothstep(0.0, 0.08, L.x);
  return vec4(from_lab(mix(L, M, u.p0.x)), s.a);
}
