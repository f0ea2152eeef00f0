# Sourced by the window tests: runs the calling script again on a display and
# session bus of its own, then gives it a throwaway home and runtime folder,
# `pids` whose processes end with it, and `fail`.
if [ -z "${MIRELO_TEST_SESSION:-}" ]; then
  # Our own display and session bus; nothing of the caller's desktop is used.
  exec env -u DISPLAY -u WAYLAND_DISPLAY MIRELO_TEST_SESSION=1 \
    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

export HOME=$work/home XDG_RUNTIME_DIR=$work/run LANG=C LC_ALL=C ASAN_OPTIONS=detect_leaks=0
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
