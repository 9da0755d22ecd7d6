// "t_twilight": a dusk sky graded from the horizon (aux2 alpha) up, dark
// tinted land, and the lights' glow (aux2); aux1 the sky map (flags.z),
// aux3 the widely blurred picture; p0 = (amount, hue, glow, horizon),
// p1.x dawn.
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  vec3 c = max(s.rgb, vec3(0.0));
  float fy = v.uv.y;
  float amt = u.p0.x;
  vec4 gl = texture(t_aux2, v.uv);
  float sky = u.flags.z > 0.5 ? texture(t_aux1, v.uv).r : 1.0 - smoothstep(0.1, 0.75, fy);
  float line = clamp(gl.a + u.p0.w, 0.05, 0.95);
  float t = sat((line - fy) / max(line, 0.05));
  float dk = clamp(-u.p1.x, 0.0, 18.0) / 6.0;
  float hv = u.p0.y * 0.5 + 0.5;
  vec3 glow = warm(vec3(1.0, 0.55, 0.28), 0.2);
  vec3 rose = mix(vec3(0.85, 0.45, 0.6), vec3(0.75, 0.38, 0.75), hv);
  vec3 deep = mix(vec3(0.16, 0.24, 0.62), vec3(0.24, 0.18, 0.6), hv);
  vec3 dusk = mix(mix(glow, rose, smoothstep(0.0, 0.35, t)), deep, smoothstep(0.25, 0.85, t));
  float level = mix(0.55, 0.12, clamp(pow(max(t, 0.00001), 0.7) * dk, 0.0, 1.0));
  float own = luma(c) / max(luma(max(texture(t_aux3, v.uv).rgb, vec3(0.0))), 0.001);
  vec3 sk = dusk * level * clamp(own, 0.4, 2.0) * mix(1.0, 0.6, amt * 0.3);
  vec3 L = to_lab(c * exp2(clamp(-2.0 * amt, -12.0, 12.0)));
  vec3 land = from_lab(vec3(L.x, L.yz * (1.0 - 0.4 * amt) +
                                     amt * 0.03 * wheel_dir(mix(230.0, 270.0, hv)) *
                                         smoothstep(0.02, 0.3, L.x)));
  // The low warm sky still lights what stands at the horizon.
  land += c * glow * 0.25 * amt * (1.0 - smoothstep(0.0, 0.25, fy - line)) *
          smoothstep(-0.02, 0.0, fy - line);
  vec3 o = mix(land, mix(c, sk, amt), sky);
  o += gl.rgb * u.p0.z * amt * 0.9 / (1.0 + luma(gl.rgb) * 0.8);
  return vec4(o, s.a);
}
