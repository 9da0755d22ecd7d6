// "face_result": the face pass's result (aux1, a target of the picture's
// size) at the pixel itself, for a pass that reads the picture beside it.
vec4 fs_main(VsOut v) { return texelFetch(t_aux1, ivec2(v.pos.xy), 0); }
