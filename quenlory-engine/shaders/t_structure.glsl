// "t_structure": texture, structure and clarity on three smoothed bands of the
// encoded luminance (t_aux1 rgb), held inside the neighbourhood; p0 = (amount,
// clarity, texture, people flag), p1.x = ring radius in pixels, t_aux2 = person map.
// STRUCT_NO_TEXTURE, STRUCT_NO_STRUCTURE, STRUCT_NO_CLARITY: that slider is 0;
// STRUCT_NO_PEOPLE: people are not protected.
// STRUCT_BANDS: the bands are smoothed here from their blurred coefficients
// in t_aux1 ... t_aux3; people are then not protected. BAND1_PAIRS ...
// BAND3_PAIRS: that band's coefficients are kept in pairs one above the
// other at half height, else (a, b) in xy sampled by uv. BAND1_FOUR: t_aux1
// holds the finest band itself, rows 4y ... 4y + 3 in texel row y.
// BAND3_IN_BAND2: both wide bands on the reduced road, the coarsest one's
// coefficients in zw of t_aux2, sampled by uv. BAND1_RING (with both): the
// new luma itself comes four rows a texel, even columns from t_aux1 and odd
// ones from t_aux2 at half the column's index ("t_structure_fine"
// FINE_RING).
// "sm_bands" is this body with STRUCT_BANDS_ONLY: the three bands smoothed
// from those coefficients into r, g and b, for the pass that protects people.
// STRUCT_CHANGE_ONLY: only the functions, for "t_structure_fine".
#ifdef BAND1_PAIRS
const bool kPairs1 = true;
#else
const bool kPairs1 = false;
#endif
#ifdef BAND2_PAIRS
const bool kPairs2 = true;
#else
const bool kPairs2 = false;
#endif
#ifdef BAND3_PAIRS
const bool kPairs3 = true;
#else
const bool kPairs3 = false;
#endif

// tanh without the overflow of wide arguments.
float tanh_s(float x) { return tanh(clamp(x, -20.0, 20.0)); }
float lum(vec3 c) { return luma(max(c, vec3(0.0))); }
float soft(float x) { return x >= 0.0 ? x : 0.8 * x; }
float band(vec2 k, float l) { return max(k.x * l + k.y, 0.0); }
vec3 smoothed_bands(vec2 uv, ivec2 f, float l) {
#ifdef BAND1_FOUR
  float fine = texelFetch(t_aux1, ivec2(f.x, f.y >> 2), 0)[f.y & 3];
#else
  float fine = band(smooth_coef(t_aux1, kPairs1, uv, f), l);
#endif
#ifdef BAND3_IN_BAND2
  vec4 k = texture(t_aux2, uv);
  return vec3(fine, band(k.xy, l), band(k.zw, l));
#else
  return vec3(fine,
              band(smooth_coef(t_aux2, kPairs2, uv, f), l),
              band(smooth_coef(t_aux3, kPairs3, uv, f), l));
#endif
}

// The change of encoded luma l0 with these bands and its ring's range lo ...
// hi (spread = hi - lo), at these sliders (amount, clarity, texture), before
// people are protected.
float structure_change(float l0, vec3 bands, float lo, float hi, float spread, vec3 sliders) {
  float dt = 0.0, ds = 0.0, dc = 0.0;
#ifndef STRUCT_NO_TEXTURE
  dt = soft(sliders.z) * 1.6 * 0.08 * tanh_s((l0 - bands.r) / 0.08);
#endif
#ifndef STRUCT_NO_STRUCTURE
  ds = soft(sliders.x) * 3.2 * 0.07 * tanh_s((bands.r - bands.g) / 0.07);
#endif
#ifndef STRUCT_NO_CLARITY
  dc = soft(sliders.y) * 1.5 * 0.1 * tanh_s((bands.g - bands.b) / 0.1);
#endif
  float d = 0.25 * tanh_s((dt + ds + dc) / 0.25);
  float m = 0.02 + 0.25 * max(0.0, 1.0 - spread / 0.12) * abs(d);
  d = clamp_w(l0 + d, lo - m, hi + m) - l0;
  return d * smoothstep(0.0, 0.08, l0) * (1.0 - 0.7 * smoothstep(0.85, 1.0, l0));
}

#if defined(STRUCT_CHANGE_ONLY)
#elif defined(STRUCT_BANDS_ONLY)
vec4 fs_main(VsOut v) {
  return vec4(smoothed_bands(v.uv, ivec2(v.pos.xy), enc1(lum(texture(t_src, v.uv).rgb))), 1.0);
}
#elif defined(BAND1_RING)
vec4 fs_main(VsOut v) {
  ivec2 f = ivec2(v.pos.xy);
  vec4 s = texelFetch(t_src, f, 0);
  ivec2 q = ivec2(f.x >> 1, f.y >> 2);
  vec4 y = (f.x & 1) == 0 ? texelFetch(t_aux1, q, 0) : texelFetch(t_aux2, q, 0);
  return vec4(scale_luma(s.rgb, y[f.y & 3]), s.a);
}
#else
vec4 fs_main(VsOut v) {
  ivec2 f = ivec2(v.pos.xy);
  vec4 s = texelFetch(t_src, f, 0);
  float y0 = lum(s.rgb);
  float l0 = enc1(y0);
#ifdef STRUCT_BANDS
  vec3 bands = smoothed_bands(v.uv, f, l0);
#else
  vec3 bands = texture(t_aux1, v.uv).rgb;
#endif
  // The encoding rises with the luma, so the ring's range is encoded once.
  float ylo = y0, yhi = y0;
  for (int k = 0; k < 8; ++k) {
    float th = float(k) * 2.0 * PI / 8.0;
    float e = lum(texture(t_src, v.uv + vec2(cos(th), sin(th)) * u.p1.x * u.size.zw).rgb);
    ylo = min(ylo, e);
    yhi = max(yhi, e);
  }
  float lo = enc1(ylo), hi = enc1(yhi);
  float d = structure_change(l0, bands, lo, hi, hi - lo, u.p0.xyz);
#if !defined(STRUCT_NO_PEOPLE) && !defined(STRUCT_BANDS)
  if (u.p0.w > 0.5 && u.flags.w > 0.5) d *= 1.0 - 0.75 * sat(texture(t_aux2, v.uv).r);
#endif
  return vec4(scale_luma(s.rgb, dec1(max(l0 + d, 0.0))), s.a);
}
#endif
