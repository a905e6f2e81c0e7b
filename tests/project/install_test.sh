#!/usr/bin/env bash
# Installs the built program into a scratch prefix and runs it from there, then builds the
# Debian package and lists what it holds. Usage: install_test.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
build=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
prefix=$scratch/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"
installed=(
  bin/vorn
  share/vorn/vesta5.dmc
  share/vorn/user-guide.html
  share/vorn/examples/first-cut.ngc
  share/vorn/examples/badge.dxf
  share/vorn/examples/leaf.svg
  share/vorn/examples/sphere-and-steps.png
  share/applications/vorn.desktop
  share/icons/hicolor/scalable/apps/vorn.svg
  share/mime/packages/vorn.xml
)
for file in "${installed[@]}"; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
[ -x "$prefix/bin/vorn" ] || fail "bin/vorn is not executable"
[ ! -e "$prefix/share/vorn/examples/echobridge" ] || fail "the DLL's examples were installed"

# The desktop entry: valid, opening files, naming only file types a desktop knows.
desktop=$prefix/share/applications/vorn.desktop
problems=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $problems"
[ -z "$problems" ] || fail "desktop-file-validate: $problems"
grep -qx 'Exec=vorn %F' "$desktop" || fail "Exec is not 'vorn %F'"
grep -qx 'Icon=vorn' "$desktop" || fail "Icon is not 'vorn'"
update-mime-database "$prefix/share/mime"
[ -f "$prefix/share/mime/text/x-gcode.xml" ] || fail "the G-code file type was not registered"
grep -q '^50:text/x-gcode:\*\.ngc$' "$prefix/share/mime/globs2" || fail "*.ngc is not G-code"
types=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' ' ')
for type in $types; do
  [ -f "/usr/share/mime/$type.xml" ] || [ -f "$prefix/share/mime/$type.xml" ] ||
    fail "the desktop entry names $type, which no MIME database here knows"
done
for type in text/x-gcode image/vnd.dxf image/svg+xml image/png; do
  [[ " $types " == *" $type "* ]] || fail "the desktop entry does not open $type"
done
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/vorn.svg" || fail "the icon is no SVG"

# The installed program runs on its own data, with nothing of the checkout or the user's.
home=$scratch/home
mkdir -p "$home"
run() {
  env -i HOME="$home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen "$prefix/bin/vorn" "$@"
}
out=$(run check --transcript "$scratch/check.transcript") || fail "installed vorn check: $out"
[[ $out == *"SIMULATED"* ]] || fail "installed vorn check printed: $out"
grep -qF "DL $prefix/share/vorn/vesta5.dmc" "$scratch/check.transcript" ||
  fail "the installed program did not download its own controller program: $(grep DL "$scratch/check.transcript")"
out=$(run info "$prefix/share/vorn/examples/first-cut.ngc" --no-estimate) ||
  fail "installed vorn info: $out"
[[ $out == *"X minimum: 0.0000 in, maximum: 1.5000 in"* ]] || fail "installed vorn info printed: $out"

# The Debian package: built, its dependencies worked out, its files listed.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
  fail "cpack: $(tail -5 "$scratch/cpack.log")"
deb=$(ls "$scratch"/package/vorn_*.deb)
listing=$(dpkg-deb -c "$deb")
echo "$listing"
for file in usr/bin/vorn usr/share/vorn/vesta5.dmc usr/share/vorn/user-guide.html \
            usr/share/applications/vorn.desktop usr/share/icons/hicolor/scalable/apps/vorn.svg \
            usr/share/mime/packages/vorn.xml usr/share/vorn/examples/first-cut.ngc; do
  grep -q " \./$file\$" <<<"$listing" || fail "the package lacks /$file"
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in libqt6widgets6 libqt6svg6 libc6; do
  [[ $depends == *"$package"* ]] || fail "the package does not depend on $package"
done
echo "installed and packaged: $deb"
