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
# The video module is left out: the targets do not reach it. An archive lets
# the linker take only the objects a target needs.
objs=""
for src in "$codecs"/src/*.cpp; do
  case $(basename "$src") in video*) continue ;; esac
  obj=$out/obj/$(basename "$src" .cpp).o
  clang++ $flags -fsanitize=fuzzer-no-link $inc -c "$src" -o "$obj"
  objs="$objs $obj"
done
rm -f "$out/libcodecs.a"
ar rcs "$out/libcodecs.a" $objs
libs="-ljpeg -lpng -ltiff -lwebp -lwebpdemux -lgif -lheif -ljxl -lraw_r -llcms2 -ltbb -lz -lpthread"
for t in psd exif bmp still; do
  clang++ $flags -fsanitize=fuzzer $inc "$here/${t}_fuzz.cpp" "$out/libcodecs.a" $libs -o "$out/${t}_fuzz"
done
# Seeds made by ImageMagick and exiftool.
seeds=$out/seeds
mkdir -p "$seeds/psd" "$seeds/exif" "$seeds/bmp" "$seeds/still"
convert -size 9x5 xc:red "$seeds/psd/rgb.psd"
convert -size 9x5 xc:red -colorspace CMYK -depth 16 "$seeds/psd/cmyk16.psd"
convert -size 9x5 xc:gray -colorspace Gray -compress None "$seeds/psd/grey.psd"
convert -size 7x3 xc:red "psb:$seeds/psd/a.psb"
convert -size 9x5 plasma: "$seeds/bmp/v5.bmp"
convert -size 9x5 plasma: -type Palette -compress RLE "bmp3:$seeds/bmp/rle.bmp"
convert -size 9x5 plasma: -colors 8 -type Palette "bmp3:$seeds/bmp/p4.bmp"
convert -size 9x5 plasma: -define bmp:subtype=RGB565 "bmp:$seeds/bmp/565.bmp"
convert -size 17x9 plasma: -quality 80 "$seeds/still/a.jpg"
convert -size 17x9 plasma: -colorspace CMYK "$seeds/still/cmyk.jpg"
convert -size 17x9 plasma: -alpha on -depth 16 "$seeds/still/a.png"
convert -size 17x9 plasma: -type Palette "$seeds/still/p.png"
convert -size 17x9 plasma: -alpha on "$seeds/still/a.webp"
convert -size 17x9 plasma: -loop 0 \( +clone -negate \) "$seeds/still/a.gif"
convert -size 4x4 xc:gray "$seeds/exif.jpg"
exiftool -q -overwrite_original -DateTimeOriginal='2021:05:06 07:08:09' -ModifyDate='2000:01:01 00:00:00' \
  -Orientation#=6 -Artist='someone' "$seeds/exif.jpg"
exiftool -b -Exif "$seeds/exif.jpg" > "$seeds/exif/a.bin"
if [ "${1:-}" ]; then
  for t in psd exif bmp still; do
    mkdir -p "$out/corpus-$t"
    "$out/${t}_fuzz" -max_total_time="$1" -max_len=65536 -rss_limit_mb=4096 "$out/corpus-$t" "$seeds/$t"
  done
fi
