#!/usr/bin/env bash
# Builds the libFuzzer targets with Debian's clang (ASan, UBSan) into their own folder and runs
# each for a bounded time; fails when a target finds a crash, a leak or a broken invariant.
#   fuzz/run.sh [seconds per target, default 60] [target...]
# Targets: bmp_reader ini_file format_file option_lines update_notice job_file (default: all).
# CI runs it after the test suites; crashing inputs are kept in build-fuzz/crashes/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
out=${FUZZ_DIR:-$root/build-fuzz}
command -v clang++ >/dev/null || { echo "clang++ is missing: scripts/setup.sh --tests installs it" >&2; exit 1; }
cxx=(clang++)
command -v ccache >/dev/null && cxx=(ccache clang++)
# The version the program is built with (CMakeLists.txt's project version).
version=$(sed -n 's/^project(vexlo VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$root"
  "-DVEXLO_VERSION=\"${version:-0}\"")

declare -A sources=(
  [bmp_reader]="fuzz/BmpReaderFuzz.cpp edit/BmpFile.cpp platform/Text.cpp"
  [ini_file]="fuzz/IniFileFuzz.cpp platform/IniFile.cpp platform/Numbers.cpp platform/Text.cpp"
  [option_lines]="fuzz/OptionLinesFuzz.cpp engine/OptionLines.cpp"
  [job_file]="fuzz/JobFileFuzz.cpp job/JobFile.cpp profiles/FormatCatalogue.cpp platform/IniFile.cpp platform/Numbers.cpp
    platform/Text.cpp"
  [format_file]="fuzz/FormatFileFuzz.cpp profiles/ParameterBoxes.cpp profiles/FormatCatalogue.cpp
    profiles/FormatFile.cpp profiles/ParameterMaps.cpp profiles/OptionBuilder.cpp profiles/DeliveryTargets.cpp profiles/Profile.cpp
    media/TimeFormat.cpp
    settings/ErrorReporter.cpp
    settings/GlobalUnit.cpp settings/Settings.cpp platform/Prompts.cpp platform/Paths.cpp platform/IniFile.cpp platform/Numbers.cpp platform/Text.cpp"
  [update_notice]="fuzz/UpdateNoticeFuzz.cpp notice/UpdateNotice.cpp app/gui/NoticeFiles.cpp settings/GlobalUnit.cpp
    settings/Settings.cpp settings/ErrorReporter.cpp platform/Prompts.cpp platform/Shell.cpp platform/Paths.cpp platform/IniFile.cpp platform/Numbers.cpp platform/Text.cpp"
)
# The update notice is read with Qt XML, as the desktop program reads it.
declare -A extra=(
  [update_notice]="-fPIC $(pkg-config --cflags --libs Qt6Xml Qt6Network Qt6Core 2>/dev/null || true)"
)
declare -A maxlen=([bmp_reader]=4096 [ini_file]=4096 [format_file]=4096 [option_lines]=4096 [update_notice]=4096
  [job_file]=4096)

targets=("$@")
((${#targets[@]})) || targets=(bmp_reader ini_file format_file option_lines update_notice job_file)

seed() {  # seed TARGET NAME TEXT
  printf '%s' "$3" >"$out/corpus/$1/$2"
}

mkdir -p "$out/crashes"
# The readers under test write files; a memory file system keeps each run quick.
[ -w /dev/shm ] && export TMPDIR=/dev/shm
for t in "${targets[@]}"; do
  [ -n "${sources[$t]:-}" ] || { echo "unknown fuzz target: $t" >&2; exit 2; }
  mkdir -p "$out/corpus/$t"
  srcs=()
  for s in ${sources[$t]}; do srcs+=("$root/$s"); done
  # shellcheck disable=SC2086
  "${cxx[@]}" "${flags[@]}" "${srcs[@]}" ${extra[$t]:-} -o "$out/${t}_fuzz"
done

# Seeds: a few real inputs of each kind.
if [[ " ${targets[*]} " == *" bmp_reader "* ]] && command -v ffmpeg >/dev/null; then
  for fmt in bgr24 bgra pal8 gray monob rgb555le rgb565le rgb444le rgb8 rgb4_byte; do
    [ -f "$out/corpus/bmp_reader/seed_$fmt.bmp" ] || ffmpeg -v error -y -f lavfi -i testsrc=size=9x5:rate=1 \
      -frames:v 1 -pix_fmt "$fmt" "$out/corpus/bmp_reader/seed_$fmt.bmp"
  done
fi
# One profile section of the shipped format file per seed, for each profile the target builds.
for code in 1 200 608 700; do
  for t in ini_file format_file; do
    [ -d "$out/corpus/$t" ] && awk -v s="[formatInfo$code]" '/^\[/{on=($0==s)} on' \
      "$root/data/vexlomobileformat.ini" >"$out/corpus/$t/seed_formatInfo$code.ini"
  done
done
[ -d "$out/corpus/ini_file" ] && seed ini_file seed_settings.ini $'[settings]\r\nFormatCode=603\r\nOutPutDir="/home/u/videoconverter"\r\n[formatInfo1]\nparaVideoSize=480x272\n; note\n[ Settings ]\nPriority=0x2\n'
if [ -d "$out/corpus/option_lines" ]; then
  seed option_lines seed_preset $'vcodec=libx264\ncoder=1\nflags=+loop\n  me_range = 16 \ng=250\r\nqcomp=0.6'
  seed option_lines seed_crlf 'vn=1<CRLF>s=320x240<CRLF>aspect=16:9<CRLF>metadata=title=a=b<CRLF><CRLF>y'
fi
if [ -d "$out/corpus/update_notice" ]; then
  seed update_notice seed_notice.xml '<?xml version="1.0"?><XMLPackage><count number="2"/><videoversion number="3.31"/><row0 info="Try it" url="https://vexlo.example/a"/><row1 info="More" url="https://vexlo.example/b"/></XMLPackage>'
  seed update_notice seed_bad_count.xml '<XMLPackage><count number="x"/><videoversion number="1"/></XMLPackage>'
fi
if [ -d "$out/corpus/job_file" ]; then
  seed job_file seed_jobs.json '{"version":1,"jobs":[{"source":"/v/a.mp4","output_folder":"/o/","zoom":"lbox","profile":{"code":603,"format":"mp4","extension":"mp4","video_size":"320x240","video_encoder":"libx264"},"trim":{"start_us":1000000,"length_us":0},"crop":{"top":2},"text":{"text":"Hi","font":{"family":"DejaVu Sans","size":12,"color":"#FF0000","bold":true}},"image":{"path":"/l.bmp","alpha":128,"blend":2},"list":{"checked":false,"result":"Done"}}]}'
  seed job_file seed_bad.json '{"version":1,"jobs":[{"source":"/v/a.mp4","output_folder":"/o/","profile":{"code":9999},"trim":{"start_us":-5}}]}'
  seed job_file seed_newer.json '{"version":2,"jobs":[]}'
fi

# The targets run side by side, each for the given wall time, each with its own log.
declare -A pids=()
for t in "${targets[@]}"; do
  echo "== $t: ${seconds}s (log: $out/$t.log)"
  "$out/${t}_fuzz" "$out/corpus/$t" -max_total_time="$seconds" -max_len="${maxlen[$t]}" -timeout=25 \
    -rss_limit_mb=2048 -artifact_prefix="$out/crashes/$t-" -print_final_stats=1 >"$out/$t.log" 2>&1 &
  pids[$t]=$!
done
failed=()
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then
    echo "== $t: $(grep -E '^stat::number_of_executed_units' "$out/$t.log" | awk '{print $2}') runs, no failure"
  else
    tail -n 40 "$out/$t.log" >&2
    failed+=("$t")
  fi
done
if ((${#failed[@]})); then
  echo "fuzz targets that failed: ${failed[*]} (inputs in $out/crashes/)" >&2
  exit 1
fi
