#!/usr/bin/env bash
# Converts clips whose widths make the scaler's SIMD blocks run past a row (568: 16n + 8, a
# 360-wide portrait one, and 854: 8n + 6) with vexlo-cli under valgrind's memcheck, without an
# effect, with one on the whole picture and with watermarks, which take only their part of it:
# writes made inside the media libraries are invisible to the sanitizers. A clip whose picture
# size changes mid-stream goes into AVI with a watermark.
#   scripts/valgrind-check.sh            uses build/ (BUILD_DIR overrides)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cli=$build/bin/vexlo-cli
[ -x "$cli" ] || { echo "missing $cli: build first (scripts/build.sh)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VEXLO_SETTINGS_DIR=$work/settings
mkdir -p "$VEXLO_SETTINGS_DIR" "$work/out"
make_clip() {  # name size
  ffmpeg -y -hide_banner -loglevel error -nostdin \
    -f lavfi -i "testsrc=size=$2:rate=25:duration=1" -f lavfi -i "sine=frequency=440:duration=1" \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest "$work/$1"
}
make_clip landscape568.mp4 568x320
make_clip portrait360.mp4 360x640
make_clip wide854.mp4 854x480
# A recording whose picture size changes mid-stream, as joined transport streams do: the encoder
# keeps the size it was opened at.
make_clip part320.ts 320x240
make_clip part640.ts 640x360
ffmpeg -y -hide_banner -loglevel error -nostdin -i "concat:$work/part640.ts|$work/part320.ts" -c copy "$work/sizes.ts"
# The image watermark: a BMP of 33 x 17 pixels, odd like the positions it lands on.
ffmpeg -y -hide_banner -loglevel error -nostdin -f lavfi -i "testsrc=size=33x17" -frames:v 1 -pix_fmt bgr24 "$work/mark.bmp"
# Two conversions at a time, one a core; each keeps its own log.
status=0
n=0
check() {  # description, then vexlo-cli's arguments
  local log=$work/log.$((++n)) what=$1
  shift
  echo "valgrind: vexlo-cli $what"
  # The conversion itself runs in vexlo-cli's worker processes: valgrind follows them.
  (valgrind --tool=memcheck --trace-children=yes --error-exitcode=1 --quiet \
    --suppressions="$root/tests/support/valgrind.supp" \
    "$cli" "$@" >/dev/null 2>"$log" || { echo "FAILED: vexlo-cli $what" >>"$log"; exit 1; }) &
  while (($(jobs -rp | wc -l) >= 2)); do wait -n || true; done
}
for clip in landscape568.mp4 portrait360.mp4 wide854.mp4; do
  for effect in "" "--brightness 300" "--text Vexlo --text-pos 95%,97% --image $work/mark.bmp --image-pos 3%,40%"; do
    # shellcheck disable=SC2086
    check "convert ${effect:-(no effect)} $clip" convert $effect --out "$work/out" "$work/$clip"
  done
done
check "convert --profile 604 --text Vexlo sizes.ts" convert --profile 604 --text Vexlo --text-pos 90%,90% \
  --out "$work/out" "$work/sizes.ts"
wait
# A failed conversion marked its log; valgrind's reports are in the same log.
if grep -q "^FAILED: " "$work"/log.*; then
  grep -l "^FAILED: " "$work"/log.* | xargs cat >&2
  status=1
fi
exit $status
