// "ls_tw_lights": small bright light sources outside the sky (aux1 when
// flags.z, else the top of the frame) against their surroundings (aux2), in a
// warm lamp colour.
vec4 fs_main(VsOut v) {
  vec3 c = max(texture(t_src, v.uv).rgb, vec3(0.0));
  float l = enc1(luma(c));
  float lw = enc1(luma(max(texture(t_aux2, v.uv).rgb, vec3(0.0))));
  float sky = u.flags.z > 0.5 ? texture(t_aux1, v.uv).r : 1.0 - smoothstep(0.1, 0.75, v.uv.y);
  float b = smoothstep(0.68, 0.9, l) * smoothstep(0.1, 0.25, l - lw) * (1.0 - sky);
  return vec4(vec3(1.0, 0.72, 0.4) * (0.4 + luma(c)) * b, 1.0);
}
