#!/usr/bin/env bash
# The launcher's window: time from start to the library's first paint, and
# the memory of the whole process tree once the library is shown, beside a
# bare GTK window with an empty web view measured the same way in the same
# run. Starts its own display, session bus and local studio.
#   window_bench.sh <gatewright-local> <studio-sim> <bare_web_view> [--runs N] [--settle SECONDS]
set -euo pipefail
program=$1
studio=$2
bare=$3
shift 3
runs=7
settle=3
while (($#)); do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    *) echo "window_bench: unknown option $1" >&2; exit 2 ;;
  esac
done

if [ -z "${MIRELO_BENCH_SESSION:-}" ]; then
  exec env -u DISPLAY -u WAYLAND_DISPLAY -u LANGUAGE MIRELO_BENCH_SESSION=1 \
    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$program" "$studio" "$bare" \
    --runs "$runs" --settle "$settle"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "window_bench: $*" >&2
  exit 1
}

export HOME=$work/home XDG_RUNTIME_DIR=$work/run LANG=C.UTF-8 LC_ALL=C.UTF-8
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# shellcheck source=../tools/studio/tests/local_studio.sh
source "$(dirname "$0")/../tools/studio/tests/local_studio.sh"
start_local_studio "$studio" 3600 30
write_sign_in_token "$work/token"

# The process and every descendant (WebKit's web and network processes).
tree_of() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2 }
    END {
      keep[root] = 1; changed = 1
      while (changed) {
        changed = 0
        for (p in parent) if (!(p in keep) && (parent[p] in keep)) { keep[p] = 1; changed = 1 }
      }
      for (p in keep) print p
    }'
}

# PSS of the tree in KiB; the processes and their shares go to the log.
tree_pss() {
  local total=0 pid kib name
  for pid in $(tree_of "$1"); do
    kib=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || true)
    [ -n "$kib" ] || continue
    name=$(cat "/proc/$pid/comm" 2>/dev/null || echo "?")
    printf '    %s %s: %s KiB\n' "$pid" "$name" "$kib" >>"$work/detail"
    total=$((total + kib))
  done
  echo "$total"
}

# Ends the process and waits until none of its tree is left.
stop_tree() {
  local members
  members=$(tree_of "$1")
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  for _ in $(seq 200); do
    local alive=""
    for pid in $members; do kill -0 "$pid" 2>/dev/null && alive=yes; done
    [ -z "$alive" ] && return 0
    sleep 0.05
  done
  for pid in $members; do kill -9 "$pid" 2>/dev/null || true; done
}

now_us() { echo "${EPOCHREALTIME/./}"; }

# One start: prints "<first paint ms> <PSS KiB> <page's start ms>", times
# from the start of the process.
measure() {
  local mark=$work/mark
  rm -f "$mark"
  local start pid
  start=$(now_us)
  GATEWRIGHT_TEST_PAINT_MARK=$mark "$@" >>"$work/programs.log" 2>&1 &
  pid=$!
  for _ in $(seq 6000); do
    [ -s "$mark" ] && break
    kill -0 "$pid" 2>/dev/null || { tail -20 "$work/programs.log" >&2; fail "$1 ended before its first paint"; }
    sleep 0.01
  done
  [ -s "$mark" ] || { stop_tree "$pid"; fail "$1 never reported its first paint"; }
  local painted origin
  read -r painted origin <"$mark"
  sleep "$settle"
  local pss
  pss=$(tree_pss "$pid")
  stop_tree "$pid"
  awk -v a="$start" -v b="$painted" -v m="$pss" -v o="$origin" \
    'BEGIN { printf "%.1f %d %.1f\n", (b - a) / 1000, m, o - a / 1000 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
range() { sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "–" hi }'; }

echo "window_bench: $runs runs of each after one warm-up, memory read ${settle} s after the first paint"
# Warm-up: libraries into the page cache, the launcher's catalogue cache filled.
measure "$program" --token-file "$work/token" >/dev/null
measure "$bare" "$work/mark" >/dev/null
: >"$work/launcher" && : >"$work/bare"
for run in $(seq "$runs"); do
  echo "  run $run" >>"$work/detail"
  echo "   launcher" >>"$work/detail"
  measure "$program" --token-file "$work/token" >>"$work/launcher"
  echo "   bare web view" >>"$work/detail"
  measure "$bare" "$work/mark" >>"$work/bare"
done

launcher_paint=$(cut -d' ' -f1 "$work/launcher" | median)
launcher_pss=$(cut -d' ' -f2 "$work/launcher" | median)
bare_pss=$(cut -d' ' -f2 "$work/bare" | median)
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

row() {
  printf '%-26s %9s %14s %11s %9s %14s\n' "$1" "$(cut -d' ' -f1 "$2" | median)" "$(cut -d' ' -f1 "$2" | range)" \
    "$(cut -d' ' -f3 "$2" | median)" "$(mib "$(cut -d' ' -f2 "$2" | median)")" \
    "$(cut -d' ' -f2 "$2" | awk '{ printf "%.1f\n", $1 / 1024 }' | range)"
}
printf '%-26s %9s %14s %11s %9s %14s\n' "" "paint ms" "(range)" "page at ms" "PSS MiB" "(range)"
row "launcher, library shown" "$work/launcher"
row "bare window, empty view" "$work/bare"
awk -v p="$launcher_paint" -v l="$launcher_pss" -v b="$bare_pss" 'BEGIN {
  printf "first paint %.0f ms (target < 500): %s\n", p, p < 500 ? "met" : "MISSED"
  printf "PSS %.1f MiB (target < 300): %s\n", l / 1024, l < 300 * 1024 ? "met" : "MISSED"
  printf "PSS %.2f times the bare web view (target <= 1.10): %s\n", l / b, l <= 1.1 * b ? "met" : "MISSED"
}'
echo "processes of the last run of each:"
awk '/^  run /{ block = "" } { block = block $0 "\n" } END { printf "%s", block }' "$work/detail"
