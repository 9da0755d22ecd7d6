#!/bin/sh
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers) into fuzz/build, outside the main build, and optionally runs them:
#   quenlory-codecs/fuzz/build.sh [seconds-per-target]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
codecs=$here/..
out=$here/build
mkdir -p "$out/obj"
flags="-std=c++20 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined"
inc="-I$codecs/include -I$codecs/src -I$codecs/../quenlory-contract/include -I/usr/include/x86_64-linux-gnu"
objs=""
for src in "$codecs"/src/*.cpp; do
  obj=$out/obj/$(basename "$src" .cpp).o
  clang++ $flags -fsanitize=fuzzer-no-link $inc -c "$src" -o "$obj"
  objs="$objs $obj"
done
libs="-ljpeg -lpng -ltiff -lwebp -lwebpdemux -lgif -lheif -ljxl -lraw_r -llcms2 -ltbb -lz -lpthread"
for t in psd exif bmp; do
  clang++ $flags -fsanitize=fuzzer $inc "$here/${t}_fuzz.cpp" $objs $libs -o "$out/${t}_fuzz"
done
# Seeds made by ImageMagick and exiftool.
seeds=$out/seeds
mkdir -p "$seeds/psd" "$seeds/exif" "$seeds/bmp"
convert -size 9x5 xc:red "$seeds/psd/rgb.psd"
convert -size 9x5 xc:red -colorspace CMYK -depth 16 "$seeds/psd/cmyk16.psd"
convert -size 9x5 xc:gray -colorspace Gray -compress None "$seeds/psd/grey.psd"
convert -size 7x3 xc:red "psb:$seeds/psd/a.psb"
convert -size 9x5 plasma: "$seeds/bmp/v5.bmp"
convert -size 9x5 plasma: -type Palette -compress RLE "bmp3:$seeds/bmp/rle.bmp"
convert -size 9x5 plasma: -colors 8 -type Palette "bmp3:$seeds/bmp/p4.bmp"
convert -size 9x5 plasma: -define bmp:subtype=RGB565 "bmp:$seeds/bmp/565.bmp"
convert -size 4x4 xc:gray "$seeds/exif.jpg"
exiftool -q -overwrite_original -DateTimeOriginal='2021:05:06 07:08:09' -ModifyDate='2000:01:01 00:00:00' \
  -Orientation#=6 -Artist='someone' "$seeds/exif.jpg"
exiftool -b -Exif "$seeds/exif.jpg" > "$seeds/exif/a.bin"
if [ "${1:-}" ]; then
  for t in psd exif bmp; do
    mkdir -p "$out/corpus-$t"
    "$out/${t}_fuzz" -max_total_time="$1" -max_len=65536 -rss_limit_mb=4096 "$out/corpus-$t" "$seeds/$t"
  done
fi
