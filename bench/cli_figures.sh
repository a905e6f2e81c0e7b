#!/usr/bin/env bash
# Command-line figures for docs/performance.md: each headless job on generated inputs beside its
# yardstick, measured in the same run. CPU seconds are user + system from /usr/bin/time (the
# median of RUNS runs), memory is the peak resident size. With a second build folder (an
# earlier version of the program), every vorn job is measured with its vorn as well, run for
# run beside this one, so that before and after come from the same run. Usage:
#   bench/cli_figures.sh [BUILD_DIR [BASELINE_BUILD_DIR]]
#   (RUNS=3 by default; JOBS="convert info run engrave"; "memory" as well for the drawing-memory
#   figures: a 10-million-vertex polyline as DXF and SVG, peak memory against the file's size)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
vorn=$build/src/cli/vorn
baseline=
[[ -n "${2:-}" ]] && baseline=$(cd "$2" && pwd)/src/cli/vorn
runs=${RUNS:-3}
jobs=${JOBS:-"convert info run engrave"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

# time_once SLOT COMMAND...: runs it once; adds its CPU seconds to the slot's times and keeps
# the slot's largest peak memory (slots: TIMES_a/PEAK_a, TIMES_b/PEAK_b). A job that ran to its
# end counts even when it reports rejected commands.
time_once() {
  local -n times=TIMES_$1 peak=PEAK_$1
  shift
  /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >"$work/out" 2>"$work/err" ||
    grep -q '^machine time' "$work/out" || {
    echo "$*: failed" >&2
    cat "$work/err" >&2
    return 1
  }
  local user system kib
  read -r user system kib < <(tail -n 1 "$work/time")
  times+=("$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.3f", u + s }')")
  ((kib > peak)) && peak=$kib
  return 0
}

# report LABEL SLOT: the median CPU time and the peak memory of the slot's runs.
report() {
  local -n times=TIMES_$2 peak=PEAK_$2
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  printf '%-58s %8.3f s CPU %8.1f MiB\n' "$1" "$median" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
  LAST_CPU=$median
}

# measure LABEL COMMAND...: the median CPU time and the largest peak memory of RUNS runs.
measure() {
  local label=$1
  shift
  TIMES_a=() PEAK_a=0
  for ((i = 0; i < runs; ++i)); do time_once a "$@"; done
  report "$label" a
}

# measure_vorn LABEL ARGS...: `measure` for vorn ARGS, and with a baseline the baseline's vorn
# with the same ARGS in alternate runs (its line first, LAST_CPU and the output are this vorn's).
measure_vorn() {
  local label=$1
  shift
  if [[ -z "$baseline" ]]; then
    measure "$label" "$vorn" "$@"
    return
  fi
  TIMES_a=() PEAK_a=0 TIMES_b=() PEAK_b=0
  for ((i = 0; i < runs; ++i)); do
    time_once b "$baseline" "$@"
    time_once a "$vorn" "$@"
  done
  report "$label (baseline)" b
  report "$label" a
}

# Machine time "H:MM:SS.mmm" or "M:SS.mmm" printed by vorn, in seconds.
machine_seconds() {
  awk -F': ' '/^machine time/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + p[i]; print s }' "$work/out"
}

# A drawing of $1 entities over 500 x 500 units: lines, arcs, circles and closed four-vertex
# polylines with a bulge, one in ten cut in two depth passes.
drawing() {
  awk -v count="$1" 'BEGIN {
    srand(1234)
    print "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC"
    print "0\nSECTION\n2\nENTITIES"
    for (made = 0; made < count;) {
      x = rand() * 500; y = rand() * 500; s = 0.5 + rand() * 4.5
      z = rand() < 0.1 ? -0.4 : 0; k = int(rand() * 10)
      if (k < 5) {
        printf "0\nLINE\n8\n0\n10\n%.4f\n20\n%.4f\n30\n%.2f\n11\n%.4f\n21\n%.4f\n31\n%.2f\n", x, y, z, x + s, y + s / 2, z
        made += 1
      } else if (k < 7) {
        printf "0\nARC\n8\n0\n10\n%.4f\n20\n%.4f\n30\n%.2f\n40\n%.4f\n50\n%.1f\n51\n%.1f\n", x, y, z, s, rand() * 360, rand() * 360
        made += 1
      } else if (k < 9) {
        printf "0\nCIRCLE\n8\n0\n10\n%.4f\n20\n%.4f\n30\n%.2f\n40\n%.4f\n", x, y, z, s
        made += 1
      } else {
        printf "0\nLWPOLYLINE\n8\n0\n90\n4\n70\n1\n10\n%.4f\n20\n%.4f\n10\n%.4f\n20\n%.4f\n42\n0.5\n10\n%.4f\n20\n%.4f\n10\n%.4f\n20\n%.4f\n", x, y, x + s, y, x + s, y + s, x, y + s
        made += 4
      }
    }
    print "0\nENDSEC\n0\nEOF"
  }'
}

# A G-code program of $1 lines inside the machine's travel: per cell of 0.25 in, a rapid, a
# plunge, 95 short cuts, two arcs and a lift.
vector_program() {
  awk -v lines="$1" 'BEGIN {
    for (block = 0; block * 100 < lines; ++block) {
      x0 = 1 + (block % 100) * 0.25; y0 = 1 + int(block / 100) % 100 * 0.25
      printf "G00 X%.4f Y%.4f\nG01 Z-0.0100 F2.00\n", x0, y0
      for (k = 1; k <= 95; ++k) printf "G01 X%.4f Y%.4f\n", x0 + k * 0.002, y0 + (k % 2) * 0.1
      printf "G02 X%.4f Y%.4f I0.0000 J-0.0500\n", x0 + 0.24, y0 + 0.05
      printf "G03 X%.4f Y%.4f I0.0500 J0.0000\n", x0 + 0.19, y0 + 0.1
      print "G00 Z0.2000"
    }
  }'
}

echo "vorn performance figures, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

if [[ " $jobs " == *" convert "* ]]; then
  drawing 100000 >"$work/drawing.dxf"
  cat >"$work/count.cpp" <<'CPP'
// Reads a drawing with dxflib and only counts what it finds.
#include <dxflib/dl_creationadapter.h>
#include <dxflib/dl_dxf.h>
#include <cstdio>
struct Counter : DL_CreationAdapter {
  long n = 0;
  void addLine(const DL_LineData&) override { ++n; }
  void addArc(const DL_ArcData&) override { ++n; }
  void addCircle(const DL_CircleData&) override { ++n; }
  void addPolyline(const DL_PolylineData&) override { ++n; }
  void addVertex(const DL_VertexData&) override { ++n; }
};
int main(int, char** argv) {
  Counter counter;
  DL_Dxf dxf;
  if (!dxf.in(argv[1], &counter)) return 1;
  std::printf("%ld\n", counter.n);
}
CPP
  g++ -O2 -o "$work/count" "$work/count.cpp" $(pkg-config --cflags --libs dxflib)
  measure "yardstick: dxflib reading the 100,000-entity drawing" "$work/count" "$work/drawing.dxf"
  measure_vorn "vorn convert 100,000 entities --sort" convert "$work/drawing.dxf" --sort -o "$work/drawing.gcode"
  echo "  program: $(stat -c %s "$work/drawing.gcode") bytes, $(wc -l <"$work/drawing.gcode") lines"
  measure_vorn "vorn convert 100,000 entities" convert "$work/drawing.dxf" -o "$work/drawing.gcode"
fi

# A polyline of $1 vertices zig-zagging over 20 x 10 units, as DXF (LWPOLYLINE) or SVG (polyline).
long_polyline() {
  awk -v n="$1" -v kind="$2" 'BEGIN {
    if (kind == "dxf") printf "0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n8\n0\n90\n%d\n70\n0\n", n
    else printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20in\" height=\"10in\" viewBox=\"0 0 20 10\"><polyline fill=\"none\" stroke=\"red\" points=\""
    for (i = 0; i < n; ++i) {
      x = (i * 0.0001) % 20; y = (i % 1000) * 0.01
      if (kind == "dxf") printf "10\n%.4f\n20\n%.4f\n", x, y
      else printf "%.4f,%.3f ", x, y
    }
    if (kind == "dxf") print "0\nENDSEC\n0\nEOF"
    else print "\"/></svg>"
  }'
}

if [[ " $jobs " == *" memory "* ]]; then
  for kind in dxf svg; do
    long_polyline 10000000 "$kind" >"$work/long.$kind"
    size=$(stat -c %s "$work/long.$kind")
    for sort in "" --sort; do
      measure_vorn "vorn convert 10,000,000-vertex polyline, $kind ${sort:-unsorted}" \
        convert "$work/long.$kind" $sort -o "$work/long.gcode"
      echo "  file $(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1048576 }') MiB: peak $(awk -v k="$PEAK_a" -v s="$size" 'BEGIN { printf "%.1f", k * 1024 / s }') x the file"
    done
    rm -f "$work/long.$kind" "$work/long.gcode"
  done
fi

if [[ " $jobs " == *" info "* ]]; then
  vector_program 1000000 >"$work/1m.gcode"
  measure "yardstick: wc -l on 1,000,000 lines ($(stat -c %s "$work/1m.gcode") bytes)" wc -l "$work/1m.gcode"
  measure_vorn "vorn info --no-estimate on 1,000,000 lines" info "$work/1m.gcode" --no-estimate
  echo 'G00 X1' >"$work/1.gcode"
  measure_vorn "vorn info --no-estimate on one line (start-up)" info "$work/1.gcode" --no-estimate
fi

if [[ " $jobs " == *" run "* ]]; then
  for lines in 100000 1000000; do
    vector_program "$lines" >"$work/run.gcode"
    measure_vorn "vorn run --arm --burn, $lines lines" run "$work/run.gcode" --arm --burn "$work/burn.png"
    echo "  machine time $(machine_seconds) s: $(awk -v m="$(machine_seconds)" -v c="$LAST_CPU" 'BEGIN { printf "%.0f", m / c }') x real time; $(grep '^rejected' "$work/out")"
    measure_vorn "vorn run --arm, $lines lines" run "$work/run.gcode" --arm
    echo "  $(awk -v m="$(machine_seconds)" -v c="$LAST_CPU" 'BEGIN { printf "%.0f", m / c }') x real time"
  done
fi

if [[ " $jobs " == *" engrave "* ]]; then
  # An 8-bit gray BMP of random levels.
  python3 - "$work/gray.bmp" <<'PY'
import random, struct, sys
random.seed(99)
w = h = 1000
palette = b"".join(bytes([i, i, i, 0]) for i in range(256))
pixels = b"".join(bytes(random.randrange(256) for _ in range(w)) for _ in range(h))
offset = 14 + 40 + len(palette)
with open(sys.argv[1], "wb") as f:
    f.write(b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset))
    f.write(struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(pixels), 2835, 2835, 256, 256))
    f.write(palette + pixels)
PY
  measure_vorn "vorn engrave 1000 x 1000, 5 in at 200 ppi" engrave "$work/gray.bmp" --sweep 5 --ppi 200
  echo "  machine time $(machine_seconds) s: $(awk -v m="$(machine_seconds)" -v c="$LAST_CPU" 'BEGIN { printf "%.0f", m / c }') x real time"
  measure_vorn "vorn engrave 1000 x 1000, 5 in at 200 ppi --burn" engrave "$work/gray.bmp" --sweep 5 --ppi 200 --burn "$work/engrave.png"
  echo "  $(awk -v m="$(machine_seconds)" -v c="$LAST_CPU" 'BEGIN { printf "%.0f", m / c }') x real time"
fi
