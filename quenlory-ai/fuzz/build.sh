#!/bin/sh
# Builds the libFuzzer target of the ONNX reader and rewrite with clang
# (address and undefined-behaviour sanitizers) into fuzz/build, outside the
# main build, and optionally runs it:
#   quenlory-ai/fuzz/build.sh [seconds]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
ai=$here/..
out=$here/build
mkdir -p "$out/obj"
flags="-std=c++20 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined"
inc="-I$ai/include $(pkg-config --cflags spdlog)"
objs=""
for name in onnx_patch onnx_rewrite; do
  clang++ $flags -fsanitize=fuzzer-no-link $inc -c "$ai/src/$name.cpp" -o "$out/obj/$name.o"
  objs="$objs $out/obj/$name.o"
done
clang++ $flags -fsanitize=fuzzer $inc "$here/onnx_fuzz.cpp" $objs $(pkg-config --libs spdlog) \
  -o "$out/onnx_fuzz"
# Seeds written by python3-onnx: the test models, rewritable ones included.
seeds=$out/seeds
mkdir -p "$seeds"
models=$ai/tests/tiny_models.py
/usr/bin/python3 "$models" gpu_patterns "$seeds/gpu_patterns.onnx"
/usr/bin/python3 "$models" plain "$seeds/plain.onnx"
/usr/bin/python3 "$models" sampling "$seeds/sampling.onnx" 8 4 4
/usr/bin/python3 "$models" depth "$seeds/depth.onnx"
/usr/bin/python3 "$models" constant "$seeds/constant.onnx" x 0.5
if [ "${1:-}" ]; then
  mkdir -p "$out/corpus" "$out/crashes"
  "$out/onnx_fuzz" -max_total_time="$1" -max_len=65536 -rss_limit_mb=4096 -timeout=10 \
    -dict="$here/onnx.dict" -artifact_prefix="$out/crashes/" "$out/corpus" "$seeds"
fi
