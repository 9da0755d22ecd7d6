// "t_overlay": a placed picture (t_aux1, sRGB-encoded) blended over the photo,
// optionally behind the subject (t_aux2) or only in the sky (t_aux3).
// p0 = (amount, mode, behind-subject, sky-only); p1.xyz = (centre, angle);
// p2 = (overlay size, frame size) in output pixels.
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  vec2 fo = (v.uv - u.p1.xy) * u.p2.zw;
  float an = u.p1.z;
  vec2 d = vec2(cos(an) * fo.x + sin(an) * fo.y, cos(an) * fo.y - sin(an) * fo.x) / u.p2.xy +
           vec2(0.5);
  vec2 e = 1.5 / u.p2.xy;
  float inside = smoothstep_w(-e.x, e.x, d.x) * (1.0 - smoothstep_w(1.0 - e.x, 1.0 + e.x, d.x)) *
                 smoothstep_w(-e.y, e.y, d.y) * (1.0 - smoothstep_w(1.0 - e.y, 1.0 + e.y, d.y));
  vec4 t = textureLod(t_aux1, d, 0.0);
  float subj = texture(t_aux2, v.uv).r;
  float skym = texture(t_aux3, v.uv).r;
  if (u.flags.z < 0.5) return s;
  float a = t.a * inside * u.p0.x;
  if (u.p0.z > 0.5 && u.flags.w > 0.5) a *= 1.0 - sat(subj);
  if (u.p0.w > 0.5 && u.flags.y > 0.5) a *= smoothstep(0.35, 0.75, skym);
  vec3 b = enc3(s.rgb);
  vec3 bc = sat3(b);
  vec3 sc = sat3(t.rgb);
  vec3 over = max(b - vec3(1.0), vec3(0.0));
  int mode = int(round(u.p0.y));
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
}
