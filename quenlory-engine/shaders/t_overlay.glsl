// "t_overlay": a placed picture (t_aux1, sRGB-encoded) blended over the photo,
// optionally behind the subject (t_aux2) or only in the sky (t_aux3).
// p0 = (amount, mode, behind-subject, sky-only); p1.xyz = (centre, angle);
// p2 = (overlay size, frame size) in output pixels. OVERLAY_ABSENT: no picture;
// OVERLAY_NO_SUBJECT, OVERLAY_NO_SKY: that restriction is off; OVERLAY_MODE_<n>
// fixes the mode at n (4: the picture as it is).
#if defined(OVERLAY_MODE_0)
#define OVERLAY_MODE 0
#elif defined(OVERLAY_MODE_1)
#define OVERLAY_MODE 1
#elif defined(OVERLAY_MODE_2)
#define OVERLAY_MODE 2
#elif defined(OVERLAY_MODE_3)
#define OVERLAY_MODE 3
#elif defined(OVERLAY_MODE_4)
#define OVERLAY_MODE 4
#endif
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
#ifdef OVERLAY_ABSENT
  return s;
#else
  vec2 fo = (v.uv - u.p1.xy) * u.p2.zw;
  float an = u.p1.z;
  vec2 d = vec2(cos(an) * fo.x + sin(an) * fo.y, cos(an) * fo.y - sin(an) * fo.x) / u.p2.xy +
           vec2(0.5);
  vec2 e = 1.5 / u.p2.xy;
  float inside = smoothstep_w(-e.x, e.x, d.x) * (1.0 - smoothstep_w(1.0 - e.x, 1.0 + e.x, d.x)) *
                 smoothstep_w(-e.y, e.y, d.y) * (1.0 - smoothstep_w(1.0 - e.y, 1.0 + e.y, d.y));
  vec4 t = textureLod(t_aux1, d, 0.0);
  if (u.flags.z < 0.5) return s;
  float a = t.a * inside * u.p0.x;
#ifndef OVERLAY_NO_SUBJECT
  float subj = texture(t_aux2, v.uv).r;
  if (u.p0.z > 0.5 && u.flags.w > 0.5) a *= 1.0 - sat(subj);
#endif
#ifndef OVERLAY_NO_SKY
  float skym = texture(t_aux3, v.uv).r;
  if (u.p0.w > 0.5 && u.flags.y > 0.5) a *= smoothstep(0.35, 0.75, skym);
#endif
  vec3 b = enc3(s.rgb);
  vec3 bc = sat3(b);
  vec3 sc = sat3(t.rgb);
  vec3 over = max(b - vec3(1.0), vec3(0.0));
#ifdef OVERLAY_MODE
  int mode = OVERLAY_MODE;
#else
  int mode = int(round(u.p0.y));
#endif
  vec3 res;
  if (mode == 0) {
    res = 1.0 - (1.0 - bc) * (1.0 - sc) + over;
  } else if (mode == 1) {
    res = bc * sc + over;
  } else if (mode == 2) {
    res = mix(2.0 * bc * sc, 1.0 - 2.0 * (1.0 - bc) * (1.0 - sc), step(0.5, bc)) + over;
  } else if (mode == 3) {
    res = mix(bc - (1.0 - 2.0 * sc) * bc * (1.0 - bc), bc + (2.0 * sc - 1.0) * (sqrt(max(bc, 0.0)) - bc),
              step(0.5, sc)) + over;
  } else {
    res = t.rgb;
  }
  return vec4(dec3(mix(b, res, sat(a))), s.a);
#endif
}
