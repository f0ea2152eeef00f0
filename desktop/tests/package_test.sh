#!/usr/bin/env bash
# The Debian package made from a release build: the delivered programs (not
# the -local ones), the desktop entry that claims mirelo:// links with its
# icon, the package's name, version and description, and dependencies that
# dpkg-shlibdeps found in the programs.
#   package_test.sh <release build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

version=$(sed -n 's/^  "version": "\(.*\)",$/\1/p' "$source_dir/core/src/product/product.json")
[ -n "$version" ] || fail "no version in the product file"

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$work/out/mirelo-launcher_${version}_amd64.deb
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work/out")"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | sort >"$work/files"
expected=(
  /usr/bin/gatewright
  /usr/bin/gatewright-cli
  /usr/share/applications/gatewright.desktop
  /usr/share/icons/hicolor/scalable/apps/gatewright.svg
)
printf '%s\n' "${expected[@]}" | sort | diff -u - "$work/files" >&2 || fail "the package's files differ"

dpkg-deb -x "$deb" "$work/root"
entry=$work/root/usr/share/applications/gatewright.desktop
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
grep -qx 'MimeType=x-scheme-handler/mirelo;' "$entry" || fail "the entry does not claim mirelo:// links"
grep -qx 'Exec=gatewright %u' "$entry" || fail "the entry does not start the packaged program with the link"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -f "$work/root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the entry's icon '$icon' is not in the package"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = mirelo-launcher ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
[ "$(field Description | head -1)" = "Game launcher (the product file names the game)" ] ||
  fail "Description: $(field Description)"
depends=$(field Depends)
dependency_names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
for library in libwebkit2gtk-4.1-0 libgtk-3-0 libcurl4 libssl3 libsecret-1-0 libzstd1 libayatana-appindicator3-1; do
  grep -qx "$library" <<<"$dependency_names" || fail "Depends lacks $library: $depends"
done
# Built for testing, the programs would need the sanitizers' libraries.
! grep -q -e libasan -e libubsan <<<"$dependency_names" || fail "not a release build: $depends"
echo "package ok: $(basename "$deb")"
