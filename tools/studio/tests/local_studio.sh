# shellcheck shell=bash disable=SC2154
# studio-sim on the local studio's fixed port and a sign-in token it knows,
# for the shell scripts that run the desktop program against it. Sourced;
# the caller has $work, the pids array and fail().

# start_local_studio <studio-sim> <time limit in seconds> <tries>
# The port is fixed; a run of another build may hold it for a while. The
# feed offers no newer launcher: its offer would cover the library at start.
start_local_studio() {
  local studio=$1 time_limit=$2 tries=$3 studio_pid
  for _ in $(seq "$tries"); do
    "$studio" --port 47600 --time-limit "$time_limit" --launcher-version 0 --log "$work/studio.log" \
      >"$work/studio.out" 2>"$work/studio.err" &
    studio_pid=$!
    for _ in $(seq 50); do
      [ -s "$work/studio.out" ] && break
      kill -0 "$studio_pid" 2>/dev/null || break
      sleep 0.1
    done
    [ -s "$work/studio.out" ] && break
    kill "$studio_pid" 2>/dev/null || true
    wait "$studio_pid" 2>/dev/null || true
    sleep 2
  done
  pids+=("$studio_pid")
  [ -s "$work/studio.out" ] || fail "studio-sim did not start: $(cat "$work/studio.err")"
}

# write_sign_in_token <file>: a token got through the studio's own sign-in page.
write_sign_in_token() {
  local origin=http://127.0.0.1:47600
  local verifier=test-verifier-0123456789abcdefghijklmnopqrstuvwxyz
  local back=http://127.0.0.1:9/callback
  local challenge location code
  challenge=$(printf %s "$verifier" | openssl dgst -sha256 -binary | basenc --base64url | tr -d '=')
  location=$(curl -s -o /dev/null -w '%{redirect_url}' -X POST \
    --data-urlencode "challenge=$challenge" --data-urlencode "redirect_uri=$back" --data-urlencode state=s \
    "$origin/launcher/signin/approve")
  code=${location#*code=}
  code=${code%%&*}
  [ -n "$code" ] || fail "no sign-in code from '$location'"
  curl -s -X POST -H 'Content-Type: application/json' \
    -d "{\"code\":\"$code\",\"verifier\":\"$verifier\",\"redirectUri\":\"$back\"}" "$origin/v1/launcher/token" |
    sed -n 's/.*"token":"\([^"]*\)".*/\1/p' >"$1"
  [ -s "$1" ] || fail "no sign-in token"
}
