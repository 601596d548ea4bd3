#!/usr/bin/env bash
# Builds the Debian package (scripts/package-deb.sh --build-only) and checks it as a packager
# would: lintian finds no error and no warning, both man pages read without a warning, and the
# programs' --version, the package, the metainfo and ChangeLog carry one version. Run by the
# test suite; lintian's report is written to PACKAGE_BUILD_DIR/lintian.txt.
#   scripts/package-check.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PACKAGE_BUILD_DIR:-$root/build-deb}
export PACKAGE_BUILD_DIR=$build
fail() { echo "package-check: $*" >&2; exit 1; }

built=$("$root/scripts/package-deb.sh" --build-only)
deb=$(head -n 1 <<<"$built")
[ -f "$deb" ] || fail "no package was built"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"

lintian --info --display-level '>=pedantic' --tag-display-limit 0 "$deb" >"$build/lintian.txt" 2>&1 || true
if grep -E '^[EW]: ' "$build/lintian.txt"; then
  fail "lintian reports errors or warnings (all of it in $build/lintian.txt)"
fi

for page in vexlo-cli vexlo; do
  file=$tree/usr/share/man/man1/$page.1.gz
  [ -s "$file" ] || fail "the package has no $page(1)"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings on $page.1: $warnings"
done

version=$(dpkg-deb --field "$deb" Version)
changelog=$(zcat "$tree/usr/share/doc/vexlo/changelog.gz" | sed -n '1s/^vexlo (\([^)]*\)).*/\1/p')
metainfo=$(grep -o '<release version="[^"]*"' "$tree"/usr/share/metainfo/*.metainfo.xml | cut -d'"' -f2)
# The programs run from the unpacked tree; they find their data beside bin/ as installed.
export HOME=$tree/home XDG_CONFIG_HOME=$tree/config
mkdir -p "$HOME"
cli=$("$tree/usr/bin/vexlo-cli" --version | head -n 1)
gui=$("$tree/usr/bin/vexlo" --version)
for text in "changelog $changelog" "metainfo $metainfo"; do
  [ "${text#* }" = "$version" ] || fail "the package is $version, the ${text% *} ${text#* }"
done
for text in "$cli" "$gui"; do
  [[ $text =~ ^Vexlo\ .*Converter\ ${version//./\\.}$ ]] || fail "--version says '$text', the package is $version"
done
echo "package-check: $(basename "$deb"): lintian clean, man pages clean, version $version everywhere"
