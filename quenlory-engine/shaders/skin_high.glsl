// "skin_high": the detail layer: finest detail against E1 (aux1) and grain
// between E1 and E2 (aux2), damped by smooth and texture, spots (aux3.g,
// none with flags.w) cleared. SKIN_PACKED: aux1 holds both blurs as
// "skin_blur" packs them.
// The spots' strength at v (SKIN_SPOT_AT may read it elsewhere).
#ifndef SKIN_SPOT_AT
#define SKIN_SPOT_AT(v) texture(t_aux3, v.uv).g
#endif

// The detail of the picture's pixel c (encoded) against its blurs e1, e2.
vec4 skin_detail_of(VsOut v, vec3 c, vec3 e1, vec3 e2) {
  float spot = u.flags.w > 0.5 ? 0.0 : SKIN_SPOT_AT(v);
  float sm = u.p0.x, tx = u.p0.y;
  vec3 high = c - e1, grain = e1 - e2;
  float line = smoothstep(0.06, 0.14, abs(luma(high + grain)));
  float keep = mix(1.0, mix(0.35 + 0.65 * tx, 1.0, line), sm);
  high *= keep;
  grain *= mix(keep, 1.0, 0.35);
  high = mix(high, clamp(high, vec3(-0.02), vec3(0.02)), spot);
  grain *= 1.0 - spot;
  return vec4(high + grain, 1.0);
}

vec4 skin_detail(VsOut v) {
  vec3 c = enc3(max(texture(t_src, v.uv).rgb, vec3(0.0)));
#ifdef SKIN_PACKED
  vec4 ep = texelFetch(t_aux1, ivec2(v.pos.xy), 0);
  vec2 x = unpack2(ep.x), y = unpack2(ep.y), z = unpack2(ep.z);
  vec3 e1 = vec3(x, y.x), e2 = vec3(y.y, z);
#else
  vec3 e1 = texture(t_aux1, v.uv).rgb, e2 = texture(t_aux2, v.uv).rgb;
#endif
  return skin_detail_of(v, c, e1, e2);
}

// SKIN_DETAIL_ONLY: the detail for another pass's fs_main.
#ifndef SKIN_DETAIL_ONLY
vec4 fs_main(VsOut v) { return skin_detail(v); }
#endif
