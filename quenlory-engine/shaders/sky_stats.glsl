// "sky_stats": four texels of sky statistics from fixed grids: 0 the old sky
// colour and horizon, 1 the new sky's mean (aux2, display-encoded Rec.709)
// and the water line (aux3 when flags.w), 2 the relight ratio, 3 the haze.
// aux1 is the sky map at the picture's size.
const mat3 TO2020 = mat3(vec3(0.6274039, 0.0690973, 0.0163914), vec3(0.329283, 0.9195404, 0.0880133),
                         vec3(0.0433131, 0.0113623, 0.8955953));

// Over 64 rows of 48 samples, the first row where the running count of the
// sky map's (aux1) samples above 0.5 reaches 0.995 of all, plus one (x),
// and that of the water map's (aux3, when water) reaching 0.01 of all (y),
// each over 64; 0.5 when a map has none.
vec2 edge_rows(bool water) {
  float rows[64], wet[64];
  float total = 0.0, wet_total = 0.0;
  for (int y = 0; y < 64; ++y) {
    float n = 0.0, nw = 0.0;
    for (int x = 0; x < 48; ++x) {
      vec2 q = vec2((float(x) + 0.5) / 48.0, (float(y) + 0.5) / 64.0);
      if (textureLod(t_aux1, q, 0.0).r > 0.5) n += 1.0;
      if (water && textureLod(t_aux3, q, 0.0).r > 0.5) nw += 1.0;
    }
    rows[y] = n;
    wet[y] = nw;
    total += n;
    wet_total += nw;
  }
  vec2 edge = vec2(total == 0.0 ? 0.5 : 1.0, wet_total == 0.0 ? 0.5 : 1.0);
  bool sky_found = total == 0.0, wet_found = wet_total == 0.0;
  float run = 0.0, wet_run = 0.0;
  for (int y = 0; y < 64; ++y) {
    run += rows[y];
    wet_run += wet[y];
    if (!sky_found && run >= 0.995 * total) {
      edge.x = (float(y) + 1.0) / 64.0;
      sky_found = true;
    }
    if (!wet_found && wet_run >= 0.01 * wet_total) {
      edge.y = float(y) / 64.0;
      wet_found = true;
    }
  }
  return edge;
}

vec3 old_sky() {
  vec3 old = vec3(0.0), top = vec3(0.0);
  float wo = 0.0;
  for (int j = 0; j < 48; ++j)
    for (int i = 0; i < 64; ++i) {
      vec2 q = vec2((float(i) + 0.5) / 64.0, (float(j) + 0.5) / 48.0);
      vec3 c = clamp(textureLod(t_src, q, 0.0).rgb, vec3(0.0), vec3(2.0));
      float m = smoothstep(0.6, 0.95, textureLod(t_aux1, q, 0.0).r);
      old += c * m;
      wo += m;
      if (j < 14) top += c;
    }
  return max(wo > 4.0 ? old / max(wo, 0.0001) : top / 896.0, vec3(0.02));
}

vec3 new_mean() {
  vec3 raw = vec3(0.0);
  for (int j = 0; j < 32; ++j)
    for (int i = 0; i < 32; ++i) {
      vec2 q = vec2((float(i) + 0.5) / 32.0, (float(j) + 0.5) / 32.0);
      raw += TO2020 * dec3(textureLod(t_aux2, q, 0.0).rgb);
    }
  raw /= 1024.0;
  float k = u.p0.y;
  vec3 mean = max(raw, vec3(0.01)) * vec3(1.0 + 0.28 * k, 1.0, 1.0 - 0.42 * k);
  return mean * luma(raw) / max(luma(mean), 0.001) * exp2(u.p0.z * 1.3);
}

// The four texels run side by side, each through every road: so each
// grid is read once for all of them.
vec4 fs_main(VsOut v) {
  int i = int(floor(v.uv.x * 4.0));
  bool water = u.flags.w > 0.5;
  vec3 old = old_sky();
  vec2 edge = edge_rows(water);
  if (i <= 0) return vec4(old, edge.x);
  vec3 mean = new_mean();
  if (i == 1) return vec4(mean, water ? edge.y : 1.0);
  float lum = max(luma(mean), 0.0001);
  if (i == 2) {
    float lo = max(luma(old), 0.0001);
    return vec4(clamp(mean / lum / (old / lo), 0.55, 1.7) * clamp(sqrt(lum / lo), 0.4, 1.3), 1.0);
  }
  return vec4((mean * 0.6 + lum * 0.4) * 1.2 + 0.02, 1.0);
}
