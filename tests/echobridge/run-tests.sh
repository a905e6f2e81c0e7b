#!/usr/bin/env bash
# Builds echobridge.dll (64-bit and 32-bit) and its Windows test programs with the mingw-w64
# cross compilers, and runs the 64-bit programs under Wine.
#
#   run-tests.sh BUILD_DIR [STEP...]
#
# Steps: build, wine-start, bridge, errinit, multi, demo, ubtrap, wine-stop, bench; "all"
# (default) is all but bench. ubtrap runs the library tests against the DLL built to stop on
# undefined behaviour.
# The Wine prefix lives in BUILD_DIR/wineprefix and is created on first use; no display is
# needed. Exits non-zero on any failure.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [STEP...]" >&2; exit 2; }
mkdir -p "$1"
out="$(cd "$1" && pwd)"
shift
steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(all)

bin="$out/x86_64"
logs="$out/logs"
mkdir -p "$logs"
export WINEPREFIX="$out/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no .NET or browser engine installers
export WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY

# Debian's wine64 package alone (without the recommended wrapper package) has only these.
first_of() {
  local c
  for c in "$@"; do
    if [ -n "$c" ] && [ -x "$c" ]; then echo "$c"; return; fi
  done
}
WINE=${WINE:-$(first_of /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)")}
WINESERVER=${WINESERVER:-$(first_of /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver \
  "$(command -v wineserver || true)")}

say() { echo "echobridge: $*"; }
fail() { echo "echobridge: FAILED: $*" >&2; exit 1; }

need_tools() {
  local t
  for t in x86_64-w64-mingw32-g++ i686-w64-mingw32-g++ x86_64-w64-mingw32-objdump \
           i686-w64-mingw32-objdump i686-w64-mingw32-nm make; do
    command -v "$t" >/dev/null || fail "$t is missing (scripts/setup installs it)"
  done
  if [ "${1:-}" = wine ]; then
    [ -n "$WINE" ] || fail "no Wine loader (package wine64; scripts/setup installs it)"
    [ -n "$WINESERVER" ] || fail "no Wine server (package wine64; scripts/setup installs it)"
  fi
}

# The exported names, and nothing else; only system libraries imported; in the 32-bit DLL
# every export a standard-call (callee-cleans) function with its argument bytes.
check_exports() {
  local arch=$1 dll="$out/$1/echobridge.dll"
  local names imports
  names=$("$arch-w64-mingw32-objdump" -p "$dll" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\[/ && NR > 1 {print $3}' | sort | tr '\n' ' ')
  [ "$names" = "DllMain GetCommArAddr LockoutStream MapMessage ReadRegValues " ] ||
    fail "$arch exports are '$names'"
  imports=$("$arch-w64-mingw32-objdump" -p "$dll" | awk '/DLL Name:/ {print toupper($3)}' | sort | tr '\n' ' ')
  [ "$imports" = "ADVAPI32.DLL KERNEL32.DLL MSVCRT.DLL USER32.DLL " ] ||
    fail "$arch imports are '$imports'"
  if [ "$arch" = i686 ]; then
    local symbol symbols
    symbols=$(i686-w64-mingw32-nm "$dll")
    for symbol in _DllMain@12 _GetCommArAddr@0 _LockoutStream@12 _MapMessage@12 _ReadRegValues@8; do
      grep -q " T $symbol\$" <<<"$symbols" || fail "i686: no stdcall symbol $symbol"
    done
  fi
  say "$arch DLL exports $names"
}

step_build() {
  need_tools
  make -s -C "$here" OUT="$out" -j2
  check_exports x86_64
  check_exports i686
}

# Runs a Windows program, its output to a log that is then shown: helper processes Wine
# starts may outlive the program, and must not hold the caller's output open.
run_wine() {
  local name=$1
  shift
  local rc=0
  [ -n "$WINE" ] || fail "no Wine loader (package wine64; scripts/setup installs it)"
  (cd "$bin" && timeout 300 "$WINE" "$@" </dev/null >"$logs/$name.log" 2>&1) || rc=$?
  cat "$logs/$name.log"
  [ $rc -ne 124 ] || echo "echobridge: $name stopped after 300 s" >&2
  return $rc
}

step_wine_start() {
  need_tools wine
  [ -f "$bin/test_bridge.exe" ] || fail "nothing built in $out (run the build step)"
  local started=$SECONDS
  # A server that outlives each program keeps the programs' start-up fast.
  "$WINESERVER" -p30 </dev/null >/dev/null 2>&1 || true
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$WINE" wineboot --init </dev/null >"$logs/wineboot.log" 2>&1 || fail "wineboot (see $logs/wineboot.log)"
    say "new Wine prefix $WINEPREFIX made in $((SECONDS - started)) s"
  else
    "$WINE" wineboot </dev/null >"$logs/wineboot.log" 2>&1 || fail "wineboot (see $logs/wineboot.log)"
    say "Wine prefix $WINEPREFIX started in $((SECONDS - started)) s"
  fi
}

step_wine_stop() {
  [ -n "$WINESERVER" ] || return 0
  "$WINESERVER" -k 2>/dev/null || true
}

step_program() {
  run_wine "$1" "$1.exe" || fail "$1"
}

step_demo() {
  local seconds=2.5 frequency=523.25 rc=0
  rm -f "$bin/demo.wav"
  (cd "$bin" && timeout 120 "$WINE" echo_recorder.exe demo.wav "$seconds" </dev/null >"$logs/echo_recorder.log" 2>&1) &
  local recorder=$!
  run_wine echo_driver echo_driver.exe --fast "$seconds" "$frequency" || rc=1
  wait "$recorder" || rc=1
  cat "$logs/echo_recorder.log"
  [ $rc -eq 0 ] || fail "demo pair"
  run_wine check_wav check_wav.exe demo.wav "$seconds" "$frequency" || fail "demo recording"
}

step_ubtrap() {
  local program
  for program in test_bridge test_multi; do
    (cd "$out/x86_64-ubtrap" && timeout 300 "$WINE" "$program.exe" </dev/null >"$logs/ubtrap-$program.log" 2>&1) ||
      { cat "$logs/ubtrap-$program.log"; fail "$program with the undefined-behaviour traps"; }
    tail -n 1 "$logs/ubtrap-$program.log"
  done
}

step_bench() {
  run_wine bench_mapmessage bench_mapmessage.exe ${ECHOBRIDGE_BENCH_BUFFERS:-} || fail "benchmark"
}

run_step() {
  local started=$SECONDS
  case "$1" in
    all) for s in build wine-start bridge errinit multi demo ubtrap wine-stop; do run_step "$s"; done
         return ;;
    build) step_build ;;
    wine-start) step_wine_start ;;
    wine-stop) step_wine_stop ;;
    bridge) step_program test_bridge ;;
    errinit) step_program test_errinit ;;
    multi) step_program test_multi ;;
    demo) step_demo ;;
    ubtrap) step_ubtrap ;;
    bench) step_bench ;;
    *) fail "unknown step $1" ;;
  esac
  say "$1 passed ($((SECONDS - started)) s)"
}

trap 'rc=$?; [ $rc -eq 0 ] || [ "${steps[*]}" != all ] || step_wine_stop; exit $rc' EXIT
for s in "${steps[@]}"; do
  run_step "$s"
done
