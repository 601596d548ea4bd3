#!/usr/bin/env bash
# Installs a build into a temporary DESTDIR and checks what a desktop gets from it: every
# file in place, the desktop entry and the metainfo valid, and vexlo-cli working from the
# installed tree with the installed format file, its settings in $XDG_CONFIG_HOME/vexlo/
# and its output in $HOME/videoconverter. Run by the test suite.
#   scripts/install-check.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$root/build}}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "install-check: $*" >&2; exit 1; }

DESTDIR="$stage/root" cmake --install "$build" --prefix /usr >/dev/null
tree=$stage/root/usr
entries=("$tree"/share/applications/*.desktop)
[ -f "${entries[0]}" ] || fail "no desktop entry in share/applications"
id=$(basename "${entries[0]}" .desktop)
[[ $id =~ ^[a-z]+\.[a-z]+\.[A-Za-z]+$ ]] || fail "desktop id $id is not reverse-DNS"

for f in bin/vexlo bin/vexlo-cli share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/scalable/apps/$id.svg share/man/man1/vexlo-cli.1.gz share/man/man1/vexlo.1.gz \
         share/doc/vexlo/copyright share/doc/vexlo/changelog.gz; do
  [ -s "$tree/$f" ] || fail "missing $f"
done
formats=("$tree"/share/vexlo/*format.ini)
[ -s "${formats[0]}" ] || fail "no format file in share/vexlo"
for size in 16 22 24 32 48 64 128 256; do
  png=$tree/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -s "$png" ] || fail "missing ${size}x${size} icon"
  got=$(ffprobe -v error -show_entries stream=width,height -of csv=p=0 "$png")
  [ "$got" = "$size,$size" ] || fail "${size}x${size} icon is $got"
done
grep -qx 'Exec=vexlo %F' "${entries[0]}" || fail "Exec is not 'vexlo %F'"
grep -qx 'Categories=AudioVideo;Video;AudioVideoEditing;' "${entries[0]}" || fail "wrong Categories"
grep -q '^MimeType=video/.*audio/' "${entries[0]}" || fail "no video and audio MimeType list"
grep -qx 'StartupWMClass=vexlo' "${entries[0]}" || fail "no StartupWMClass"
# Both man pages read without a warning from man; the CLI's names every command of --help.
for page in vexlo-cli vexlo; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$tree/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings on $page.1: $warnings"
done
manual=$(zcat "$tree/share/man/man1/vexlo-cli.1.gz")
for command in profiles probe options convert run; do
  grep -q "^\.B[IR]* *$command\b" <<<"$manual" || fail "vexlo-cli.1 does not describe '$command'"
done
for option in $("$tree/bin/vexlo-cli" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -qF -- "${option//-/\\-}" <<<"$manual" || fail "vexlo-cli.1 does not describe $option"
done

# desktop-file-utils before 0.27 does not know Desktop Entry 1.5's SingleMainWindow yet.
validation=$(desktop-file-validate "${entries[0]}" 2>&1 | grep -v 'key "SingleMainWindow"' || true)
[ -z "$validation" ] || fail "desktop-file-validate: $validation"
appstreamcli validate --no-net --no-color "$tree/share/metainfo/$id.metainfo.xml" >"$stage/appstream.txt" ||
  { cat "$stage/appstream.txt" >&2; fail "appstreamcli validate"; }

# The installed programs, with nothing of the build tree beside them.
export HOME=$stage/home XDG_CONFIG_HOME=$stage/config
unset VEXLO_SETTINGS_DIR
mkdir -p "$HOME"
"$tree/bin/vexlo-cli" --version | grep -q '^Vexlo .*Video Converter [0-9]' || fail "vexlo-cli --version"
"$tree/bin/vexlo" --version | grep -q '^Vexlo .*Video Converter [0-9]' || fail "vexlo --version"
"$tree/bin/vexlo-cli" profiles | grep -q '\*' || fail "vexlo-cli profiles finds no profile"
ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=15:duration=1 \
  -f lavfi -i sine=frequency=440:duration=1 -c:v mpeg4 -c:a aac -shortest "$stage/clip.mp4"

# Default output folder: $HOME/videoconverter.
(cd "$stage" && "$tree/bin/vexlo-cli" convert clip.mp4 >"$stage/run1.txt" 2>&1) ||
  { cat "$stage/run1.txt" >&2; fail "conversion from the installed tree"; }
outputs=("$HOME"/videoconverter/clip*)
[ -s "${outputs[0]}" ] || fail "no output in \$HOME/videoconverter"
ffprobe -v error -select_streams v -show_entries stream=codec_type -of csv=p=0 "${outputs[0]}" | grep -q video ||
  fail "the output has no video stream"

# The settings file is read from $XDG_CONFIG_HOME/vexlo/, never written beside the program.
mkdir -p "$XDG_CONFIG_HOME/vexlo" "$stage/chosen"
for settings in vexlomobilevideoconverter.ini vexlovideoconverter.ini; do  # either edition
  printf '[settings]\nOutPutDir=%s\n' "$stage/chosen" >"$XDG_CONFIG_HOME/vexlo/$settings"
done
(cd "$stage" && "$tree/bin/vexlo-cli" convert clip.mp4 >"$stage/run2.txt" 2>&1) ||
  { cat "$stage/run2.txt" >&2; fail "second conversion"; }
chosen=("$stage"/chosen/clip*)
[ -s "${chosen[0]}" ] || fail "the output folder of the settings in \$XDG_CONFIG_HOME/vexlo/ was not used"
extra=$(ls "$tree/bin" | grep -v -x -e vexlo -e vexlo-cli || true)
[ -z "$extra" ] || fail "files written beside the installed programs: $extra"
echo "install-check: $id installed and working"
