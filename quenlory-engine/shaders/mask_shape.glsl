// "mask_shape": one mask shape, kind = round(p1.x): 0 linear, 1 radial
// (p2.xy the cosine and sine of minus its angle p1.y), 2 luminance range,
// 3 colour range, 4 depth range of aux1, 5 aux1 itself.
// SHAPE_LINEAR ... SHAPE_MAP build the pass for one kind only. SHAPE_MIX
// (linear or radial only): a mask that is this shape alone mixes the edit's
// input (source) and result (aux2), both of its size, itself, reading the
// result only where the shape is above 0.
float range_ramp(float l) {
  return smoothstep_w(u.p0.x - u.p0.z, u.p0.x + u.p0.z, l) *
         (1.0 - smoothstep_w(u.p0.y - u.p0.z, u.p0.y + u.p0.z, l));
}

float linear_shape(vec2 uv) {
  vec2 ab = u.p0.zw - u.p0.xy;
  float t = sat(dot(uv - u.p0.xy, ab) / max(dot(ab, ab), 1e-5));
  return 1.0 - t * t * (3.0 - 2.0 * t);
}

float radial_shape(vec2 uv) {
  vec2 d = uv - u.p0.xy;
  float c = u.p2.x, s = u.p2.y;
  d = vec2(d.x * c - d.y * s, d.x * s + d.y * c) / u.p0.zw;
  return 1.0 - smoothstep_w(max(0.0, 1.0 - u.p1.z), 1.0, length(d));
}

float luma_shape(vec2 uv) {
  return range_ramp(enc1(luma(max(texture(t_src, uv).rgb, vec3(0.0)))));
}

float colour_shape(vec2 uv) {
  float dist = length(to_lab(max(texture(t_src, uv).rgb, vec3(0.0))) - to_lab(u.p0.xyz));
  return 1.0 - smoothstep_w(0.4 * u.p0.w, 0.4 * u.p0.w + 0.35 * u.p1.y + 0.01, dist);
}

vec4 fs_main(VsOut v) {
#if defined(SHAPE_LINEAR)
  float m = linear_shape(v.uv);
#elif defined(SHAPE_RADIAL)
  float m = radial_shape(v.uv);
#elif defined(SHAPE_LUMA)
  float m = luma_shape(v.uv);
#elif defined(SHAPE_COLOUR)
  float m = colour_shape(v.uv);
#elif defined(SHAPE_DEPTH)
  float m = range_ramp(texture(t_aux1, v.uv).r);
#elif defined(SHAPE_MAP)
  float m = texture(t_aux1, v.uv).r;
#else
  int kind = int(round(u.p1.x));
  float m = 1.0;
  if (kind == 0) {
    m = linear_shape(v.uv);
  } else if (kind == 1) {
    m = radial_shape(v.uv);
  } else if (kind == 2) {
    m = luma_shape(v.uv);
  } else if (kind == 3) {
    m = colour_shape(v.uv);
  } else if (kind == 4) {
    m = range_ramp(texture(t_aux1, v.uv).r);
  } else if (kind == 5) {
    m = texture(t_aux1, v.uv).r;
  }
#endif
#ifdef SHAPE_MIX
  // Where the shape is 0 the result may not have been drawn at all. Both
  // are read by texel, as a joined run hands a stage's colour on.
  vec4 s = texelFetch(t_src, ivec2(v.pos.xy), 0);
  return m > 0.0 ? mix(s, texelFetch(t_aux2, ivec2(v.pos.xy), 0), sat(m)) : s;
#else
  return vec4(m, m, m, 1.0);
#endif
}
