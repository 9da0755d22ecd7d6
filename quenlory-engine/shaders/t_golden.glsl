// "t_golden": golden-hour light: warmth that spares what is warm already and
// flat bright cloud decks (aux1: local mean and mean square of the luma),
// warm highlights, cooler shadows and sunlit midtone contrast;
// p0 = (amount, saturation, warmth).
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  vec3 c = max(s.rgb, vec3(0.0));
  float amt = u.p0.x;
  float l = enc1(luma(c));
  vec2 w = wheel_dir(48.0);
  vec2 gm = texture(t_aux1, v.uv).rg;
  float dev = sqrt(max(gm.g - gm.r * gm.r, 0.0));
  vec3 A = to_lab(c);
  float own = smoothstep(0.012, 0.05, dot(A.yz, w));
  float flat_ = smoothstep(0.75, 0.92, l) * (1.0 - smoothstep(0.03, 0.08, dev)) *
                (1.0 - smoothstep(0.025, 0.07, length(A.yz)));
  float k = max(0.0, 1.0 + u.p0.z) * (1.0 - 0.8 * flat_);
  c = warm(c, 0.55 * amt * (1.0 - 0.8 * own) * k);
  vec3 L = to_lab(c);
  float hi = smoothstep(0.35, 0.9, l) * (1.0 - smoothstep(0.98, 1.1, l));
  vec2 ab = L.yz + 0.05 * amt * w * hi * (1.0 - 0.85 * own) * k -
            0.012 * amt * w * (1.0 - smoothstep(0.05, 0.35, l));
  ab *= 1.0 + 0.5 * amt * u.p0.y * (1.0 - smoothstep(0.1, 0.3, length(ab))) * (1.0 - 0.6 * own);
  float lx = L.x + 0.12 * amt * (L.x - 0.7) * smoothstep(0.1, 0.4, L.x) *
                       (1.0 - smoothstep(0.75, 0.95, L.x)) * (1.0 - flat_);
  return vec4(from_lab(vec3(lx, ab)) * exp2(clamp(0.12 * amt, -12.0, 12.0)), s.a);
}
