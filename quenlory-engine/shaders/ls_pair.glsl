// "ls_pair": the guide's encoded luma l and the map m as (l, m, l², l·m).
vec4 fs_main(VsOut v) {
  float l = enc1(luma(max(texture(t_src, v.uv).rgb, vec3(0.0))));
  float m = texture(t_aux1, v.uv).r;
  return vec4(l, m, l * l, l * m);
}
