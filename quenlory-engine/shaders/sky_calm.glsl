// "sky_calm": the placed sky (source) softened towards its wide blur (aux1)
// where the sky map's blur (aux2) is unsure, at the target's size.
vec4 fs_main(VsOut v) {
  return vec4(mix(texture(t_aux1, v.uv).rgb, texture(t_src, v.uv).rgb,
                  smoothstep(0.55, 0.92, texture(t_aux2, v.uv).r)),
              1.0);
}
