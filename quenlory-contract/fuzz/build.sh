#!/bin/sh
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers) into fuzz/build, outside the main build, and optionally runs them:
#   quenlory-contract/fuzz/build.sh [seconds-per-target]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
contract=$here/..
out=$here/build
mkdir -p "$out/obj"
flags="-std=c++20 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined"
inc="-I$contract/include -I$contract/src"
# The tool table and built-in presets, compiled in as the main build does.
for pair in tool_table_json:tool_table.json builtin_presets_json:builtin_presets.json; do
  cmake -DIN="$contract/data/${pair#*:}" -DOUT="$out/${pair%%:*}.cpp" -DSYMBOL="${pair%%:*}" \
    -P "$contract/../cmake/embed_file.cmake"
done
objs=""
for src in "$contract"/src/*.cpp "$out"/tool_table_json.cpp "$out"/builtin_presets_json.cpp; do
  obj=$out/obj/$(basename "$src" .cpp).o
  clang++ $flags -fsanitize=fuzzer-no-link $inc -c "$src" -o "$obj"
  objs="$objs $obj"
done
rm -f "$out/libcontract.a"
ar rcs "$out/libcontract.a" $objs
targets="json recipe preset"
for t in $targets; do
  clang++ $flags -fsanitize=fuzzer $inc "$here/${t}_fuzz.cpp" "$out/libcontract.a" -o "$out/${t}_fuzz"
done
# Seeds written by Python's json module.
seeds=$out/seeds
mkdir -p "$seeds"
/usr/bin/python3 "$here/seeds.py" "$seeds" "$contract/data"
if [ "${1:-}" ]; then
  for t in $targets; do
    mkdir -p "$out/corpus-$t" "$out/crash-$t"
    "$out/${t}_fuzz" -max_total_time="$1" -max_len=16384 -rss_limit_mb=4096 -timeout=10 \
      -dict="$here/json.dict" -artifact_prefix="$out/crash-$t/" "$out/corpus-$t" "$seeds/$t"
  done
fi
