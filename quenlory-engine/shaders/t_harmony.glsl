// "t_harmony": p0 = (brilliance, warmth, colour contrast, contrast hue degrees);
// p1.xy = split toning (warm, cool); p2, p3, p4 = shadow, midtone and
// highlight colour offsets. HARMONY_NO_CONTRAST: colour contrast 0;
// HARMONY_NO_OFFSETS: all offsets 0.
float soft_ceiling(float t, float c) {
  if (t > 0.17 && t > c) return max(c, 0.17 + 0.13 * (1.0 - exp(-(t - 0.17) / 0.13)));
  return t;
}

vec4 fs_main(VsOut v) {
  vec4 s = texelFetch(t_src, ivec2(v.pos.xy), 0);
  vec3 c = warm(s.rgb, 0.35 * u.p0.y);
  vec3 L = to_lab(c);
  float cr = length(L.yz);
  float hue = cr > 0.0 ? atan(L.z, L.y) : 0.0;
  float hq = (hue - 0.85) / 0.5;
  float skin = exp(-hq * hq) * smoothstep(0.015, 0.04, cr);
  float cf = 1.0 + 0.6 * u.p0.x * (1.0 - smoothstep(0.05, 0.28, cr)) * (1.0 - 0.75 * skin);

  float wm = smoothstep(-0.02, 0.06, L.z + 0.5 * L.y);
  float ss = smoothstep(0.02, 0.08, cr);
  L.z += (0.05 * u.p1.x * wm - 0.05 * u.p1.y * (1.0 - wm)) * ss;
  L.y += 0.02 * u.p1.x * wm * ss;

#ifndef HARMONY_NO_CONTRAST
  vec2 yz = L.yz + vec2(1e-6);
  float nl = length(yz);
  float d = nl > 1e-9 ? dot(yz / max(nl, 1e-9), wheel_dir(u.p0.w)) : 0.0;
  L.x *= 1.0 + 0.22 * u.p0.z * d * smoothstep(0.02, 0.15, cr);
  cf *= 1.0 + 0.3 * u.p0.z * abs(d) * (1.0 - 0.6 * skin);
#endif

  float t = soft_ceiling(cr * cf, cr);
  if (cr > 1e-6) L.yz *= t / cr;

  c = from_lab(L);
#ifndef HARMONY_NO_OFFSETS
  float y = luma(c);
  float e = enc1(max(y, 0.0));
  float zq = (e - 0.5) / 0.24;
  vec3 off = (1.0 - smoothstep(0.04, 0.5, e)) * u.p2.xyz + exp(-zq * zq) * u.p3.xyz +
             smoothstep(0.5, 0.96, e) * u.p4.xyz;
  off -= vec3((off.r + off.g + off.b) / 3.0);
  if (dot(off, off) > 0.0 && y > 1e-5)
    c = scale_luma(max(dec3(enc3(max(c, vec3(0.0))) + 0.13 * off), vec3(0.0)), y);
#endif
  return vec4(c, s.a);
}
