// "t_matte": lifted blacks, softened whites and a shadow tint; p0 = (amount,
// fade, contrast, tone amount), p1.x = tone hue in degrees.
vec4 fs_main(VsOut v) {
  vec4 s = texelFetch(t_src, ivec2(v.pos.xy), 0);
  float fade = u.p0.y;
  float l = enc1(luma(s.rgb));
  float n = l * (1.0 - 0.22 * fade) + 0.22 * fade;
  n -= 0.10 * fade * smoothstep(0.6, 1.0, l);
  n = 0.5 + (n - 0.5) * (1.0 + 0.5 * u.p0.z);
  vec3 lab = to_lab(scale_luma(s.rgb, dec1(max(n, 0.0))));
  lab.yz = 0.88 * lab.yz + 0.05 * u.p0.w * wheel_dir(u.p1.x) * (1.0 - smoothstep(0.1, 0.8, n));
  return vec4(mix(s.rgb, from_lab(lab), u.p0.x), s.a);
}
