// "output" and "raw_look": the profile look (film tone with contrast and
// saturation, grey, or a DCP lattice in t_aux2), then the output colour space
// and encoding. p0 ... p2: output matrix rows (p0.w = 1: return linear
// Rec.2020); p3: (look on, contrast, saturation, grey); flags: (clip warning,
// split or -1, linear HDR, DCP lattice size or 0); t_aux1: the before copy.
// Switches fix what the uniforms leave off: OUT_NO_SPLIT, OUT_NO_DCP,
// OUT_NO_LOOK, OUT_NO_GREY, OUT_NO_CLIP, and the ending: OUT_LINEAR (p0.w
// set), OUT_HDR (flags.z set) or OUT_ENCODED (neither).

vec3 rec2020_to_709(vec3 c) {
  return vec3(dot(c, vec3(1.660491, -0.5876411, -0.0728499)),
              dot(c, vec3(-0.1245505, 1.1328999, -0.0083494)),
              dot(c, vec3(-0.0181508, -0.1005789, 1.1187297)));
}

vec3 rec709_to_2020(vec3 c) {
  return vec3(dot(c, vec3(0.6274039, 0.329283, 0.0433131)),
              dot(c, vec3(0.0690973, 0.9195404, 0.0113623)),
              dot(c, vec3(0.0163914, 0.0880133, 0.8955953)));
}

vec3 film_tone(vec3 x, float contrast) {
  vec3 c = max(x, vec3(0.0));
  float y = luma(c);
  float y2 = y * (2.42 * y + 0.04) / (y * (2.36 * y + 0.56) + 0.14);
  vec3 o = scale_luma(c, y2);
  vec3 e = enc3(max(o, vec3(0.0)));
  e = sat3(0.5 + (e - 0.5) * contrast);
  return dec3(e);
}

// Lattice entry (r, g, b) of the strip texture, read exactly.
vec3 lattice(int r, int g, int b, int n) { return texelFetch(t_aux2, ivec2(r + n * b, g), 0).rgb; }

vec3 dcp_lookup(vec3 c, int n) {
  vec3 e = enc3(sat3(rec2020_to_709(max(c, vec3(0.0)))));
  vec3 t = e * float(n - 1);
  ivec3 i = min(ivec3(t), ivec3(n - 1));
  ivec3 j = min(i + 1, ivec3(n - 1));
  vec3 f = t - vec3(i);
  vec3 c00 = mix(lattice(i.x, i.y, i.z, n), lattice(j.x, i.y, i.z, n), f.x);
  vec3 c10 = mix(lattice(i.x, j.y, i.z, n), lattice(j.x, j.y, i.z, n), f.x);
  vec3 c01 = mix(lattice(i.x, i.y, j.z, n), lattice(j.x, i.y, j.z, n), f.x);
  vec3 c11 = mix(lattice(i.x, j.y, j.z, n), lattice(j.x, j.y, j.z, n), f.x);
  vec3 c0 = mix(c00, c10, f.y);
  vec3 c1 = mix(c01, c11, f.y);
  return rec709_to_2020(dec3(mix(c0, c1, f.z)));
}

// The pixel is read whole: a filtered read at its centre mixes in a sliver
// of its neighbours on some drivers.
vec4 fs_main(VsOut v) {
  vec4 s = texelFetch(t_src, ivec2(v.pos.xy), 0);
#ifndef OUT_NO_SPLIT
  if (u.flags.y >= 0.0 && v.uv.x < u.flags.y) s = texelFetch(t_aux1, ivec2(v.pos.xy), 0);
#endif
  vec3 c = s.rgb;
#ifndef OUT_NO_DCP
  if (u.flags.w > 1.5) {
    c = dcp_lookup(c, int(round(u.flags.w)));
  } else
#endif
  {
#ifndef OUT_NO_LOOK
    if (u.p3.x > 0.5) {
      c = film_tone(c, u.p3.y);
      float l = luma(c);
      c = mix(vec3(l), c, u.p3.z);
    }
#endif
#ifndef OUT_NO_GREY
    if (u.p3.w > 0.5) c = vec3(luma(max(c, vec3(0.0))));
#endif
  }
#if defined(OUT_LINEAR)
  return vec4(c, s.a);
#else
#if !defined(OUT_HDR) && !defined(OUT_ENCODED)
  if (u.p0.w > 0.5) return vec4(c, s.a);
#endif
  vec3 o = vec3(dot(c, u.p0.xyz), dot(c, u.p1.xyz), dot(c, u.p2.xyz));
#if defined(OUT_HDR)
  return vec4(clamp(o, 0.0, 4.0), s.a);
#else
#ifndef OUT_ENCODED
  if (u.flags.z > 0.5) return vec4(clamp(o, 0.0, 4.0), s.a);
#endif
  vec3 d = enc3(sat3(o));
#ifndef OUT_NO_CLIP
  if (u.flags.x > 0.5) {
    float hi = max(d.r, max(d.g, d.b));
    if (hi >= 0.998) d = vec3(0.88, 0.35, 0.35);
    else if (hi <= 0.002) d = vec3(0.29, 0.56, 0.89);
  }
#endif
  return vec4(d, s.a);
#endif
#endif
}
