#!/usr/bin/env bash
# The real program on a virtual display against studio-sim: the window opens
# at its size with its title and shows the local studio's games; without a
# display it says why and fails.
#   window_test.sh <gatewright-local> <studio-sim> <screenshot.png>
set -euo pipefail
program=$1
studio=$2
screenshot=$3

# shellcheck source=window_session.sh
source "$(dirname "$0")/window_session.sh"

# Without a display the program says what failed and ends.
set +e
no_display=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" 2>&1 >/dev/null)
status=$?
set -e
[ "$status" -ne 0 ] || fail "no display: exit code 0"
[[ "$no_display" == "build the launcher: "* ]] || fail "no display: '$no_display'"

# shellcheck source=../../../tools/studio/tests/local_studio.sh
source "$(dirname "$0")/../../../tools/studio/tests/local_studio.sh"
start_local_studio "$studio" 120 60
write_sign_in_token "$work/token"

dump=$work/page.txt
GATEWRIGHT_TEST_PAGE_DUMP=$dump "$program" --token-file "$work/token" >"$work/program.log" 2>&1 &
pids+=($!)
program_pid=$!

games=(Emberwake Fellmarrow Lanternfall Saltmarsh)
shown=""
for _ in $(seq 120); do
  kill -0 "$program_pid" 2>/dev/null || { cat "$work/program.log" >&2; fail "the program ended"; }
  if [ -s "$dump" ]; then
    shown=yes
    for game in "${games[@]}"; do grep -q "$game" "$dump" || shown=""; done
    [ -n "$shown" ] && break
  fi
  sleep 0.5
done
[ -n "$shown" ] || { cat "$dump" >&2 || true; fail "the library never showed every game"; }
sleep 1  # the page's images and fonts settle before the picture
import -window root "$screenshot"

grep -qx "title: Mirelo Launcher" "$dump" || fail "title: $(head -1 "$dump")"
grep -qx "size: 1180x740" "$dump" || fail "$(sed -n 2p "$dump")"
grep -qx "Your games" "$dump" || { cat "$dump" >&2; fail "no library heading"; }
# The page's start-up asked the environment's Linux feed through the program.
grep -q " GET /media/mirelo-launcher/linux/latest.json 200$" "$work/studio.log" ||
  fail "the start-up did not check the launcher feed: $(cat "$work/studio.log")"

# A second start hands its link to the running program and ends; the page
# turns to that game.
timeout 30 "$program" mirelo://game/emberwake >"$work/second.log" 2>&1 || fail "second start: $(cat "$work/second.log")"
turned=""
for _ in $(seq 40); do
  if ! grep -qx "Your games" "$dump"; then turned=yes; break; fi
  sleep 0.5
done
[ -n "$turned" ] || fail "the deep link did not open the game's page"
grep -q "Emberwake" "$dump" || { cat "$dump" >&2; fail "the game's page does not name it"; }
import -window root "${screenshot%.png}-game.png"
echo "screenshots: $screenshot ${screenshot%.png}-game.png"
