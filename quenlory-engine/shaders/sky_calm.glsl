// "sky_calm": the placed sky (source) softened (aux1) where the sky map's
// blur (aux2) is unsure.
vec4 fs_main(VsOut v) {
  return mix(texture(t_aux1, v.uv), texture(t_src, v.uv),
             smoothstep(0.55, 0.92, texture(t_aux2, v.uv).r));
}
