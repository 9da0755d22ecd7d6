#!/bin/sh
# Builds the libFuzzer targets of the Lightroom readers with clang (address and
# undefined-behaviour sanitizers) into fuzz/build, outside the main build, and
# optionally runs them:
#   quenlory-catalog/fuzz/build.sh [seconds-per-target]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
catalog=$here/..
contract=$catalog/../quenlory-contract
out=$here/build
mkdir -p "$out/obj"
flags="-std=c++20 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined"
inc="-I$catalog/include -I$catalog/src -I$contract/include -I$catalog/../quenlory-codecs/include"
# The tool table and built-in presets, compiled in as the main build does.
for pair in tool_table_json:tool_table.json builtin_presets_json:builtin_presets.json; do
  cmake -DIN="$contract/data/${pair#*:}" -DOUT="$out/${pair%%:*}.cpp" -DSYMBOL="${pair%%:*}" \
    -P "$catalog/../cmake/embed_file.cmake"
done
objs=""
for src in "$contract"/src/*.cpp "$out"/tool_table_json.cpp "$out"/builtin_presets_json.cpp \
  "$catalog"/src/lightroom/crs_lua.cpp "$catalog"/src/lightroom/crs_recipe.cpp \
  "$catalog"/src/lightroom/presets.cpp "$catalog"/src/xmp.cpp "$catalog"/src/text_util.cpp; do
  obj=$out/obj/$(basename "$src" .cpp).o
  clang++ $flags -fsanitize=fuzzer-no-link $inc -I"$contract/src" -c "$src" -o "$obj"
  objs="$objs $obj"
done
rm -f "$out/liblightroom.a"
ar rcs "$out/liblightroom.a" $objs
targets="crs_lua xmp_preset"
for t in $targets; do
  clang++ $flags -fsanitize=fuzzer $inc "$here/${t}_fuzz.cpp" "$out/liblightroom.a" \
    -licuuc -licui18n -o "$out/${t}_fuzz"
done
# Seeds: the preset samples of the tests.
mkdir -p "$out/seeds/crs_lua" "$out/seeds/xmp_preset"
cp "$catalog"/tests/data/presets/*.lrtemplate "$out/seeds/crs_lua/"
cp "$catalog"/tests/data/presets/*.xmp "$out/seeds/xmp_preset/"
if [ "${1:-}" ]; then
  for t in $targets; do
    mkdir -p "$out/corpus-$t" "$out/crash-$t"
    "$out/${t}_fuzz" -max_total_time="$1" -max_len=16384 -rss_limit_mb=4096 -timeout=10 \
      -artifact_prefix="$out/crash-$t/" "$out/corpus-$t" "$out/seeds/$t"
  done
fi
