#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB) in a build folder of its own (PACKAGE_BUILD_DIR,
# default build-deb/): the two programs only, with Debian's hardening flags (dpkg-buildflags),
# the update check off by default and no upgrade prompt (updates come through apt). Then it
# installs the package on this machine with apt-get, runs vexlo-cli --version and a conversion
# from the installed files, and removes the package again.
#   scripts/package-deb.sh                build, install, try, remove
#   scripts/package-deb.sh --build-only   only write the .deb (in PACKAGE_BUILD_DIR)
# Installing touches the whole system, so the test run only builds the package and checks it
# (scripts/package-check.sh: lintian, man pages, versions).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PACKAGE_BUILD_DIR:-$root/build-deb}
try=1
[ "${1:-}" = "--build-only" ] && try=0

"$root/scripts/setup.sh" >&2
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
BUILD_DIR=$build BUILD_TARGETS="" "$root/scripts/build.sh" -DVEXLO_DISTRO_PACKAGE=ON \
  -DVEXLO_BUILD_TESTS=OFF -DVEXLO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_C_FLAGS=$(flags CFLAGS) $(flags CPPFLAGS)" "-DCMAKE_CXX_FLAGS=$(flags CXXFLAGS) $(flags CPPFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(flags LDFLAGS)" >&2
rm -f "$build"/vexlo_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/vexlo_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "package-deb: cpack wrote no .deb" >&2; exit 1; }
echo "$deb"
dpkg-deb --field "$deb" Package Version Depends
((try)) || exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
if dpkg-query -W -f='${Status}' vexlo 2>/dev/null | grep -q "install ok installed"; then
  echo "package-deb: vexlo is installed on this machine already; not touching it" >&2
  exit 1
fi
work=$(mktemp -d)
installed=0
cleanup() {
  if ((installed)); then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get remove --purge -y -qq vexlo >/dev/null ||
      echo "package-deb: could not remove the package; run: apt-get remove --purge vexlo" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "$(realpath "$deb")" >/dev/null
installed=1
echo "installed: $(dpkg-query -W -f='${Package} ${Version}' vexlo)"
/usr/bin/vexlo-cli --version
/usr/bin/vexlo --version
# A conversion by a user with nothing set up: the installed format file, the default profile,
# the output in $HOME/videoconverter, the settings (if any) in $XDG_CONFIG_HOME/vexlo/.
export HOME=$work/home XDG_CONFIG_HOME=$work/config
unset VEXLO_SETTINGS_DIR
mkdir -p "$HOME"
ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25:duration=2 \
  -f lavfi -i sine=frequency=440:duration=2 -c:v mpeg4 -c:a aac -shortest "$work/clip.mp4"
(cd "$work" && /usr/bin/vexlo-cli convert clip.mp4)
outputs=("$HOME"/videoconverter/clip*)
[ -s "${outputs[0]}" ] || { echo "package-deb: no output in \$HOME/videoconverter" >&2; exit 1; }
ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,duration -of compact=p=0 "${outputs[0]}"
[ ! -e /usr/bin/vexlomobilevideoconverter.ini ] && [ ! -e /usr/bin/vexlovideoconverter.ini ] ||
  { echo "package-deb: a settings file was written into /usr/bin" >&2; exit 1; }

cleanup
installed=0
trap - EXIT
[ ! -e /usr/bin/vexlo-cli ] || { echo "package-deb: /usr/bin/vexlo-cli is still there after removal" >&2; exit 1; }
echo "package-deb: installed, converted and removed $(basename "$deb")"
