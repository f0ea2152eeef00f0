#!/usr/bin/env bash
# The player's program holds none of the test hooks' variable names; the
# local studio's build holds them all, so the check looks where they would be.
#
#   test_hooks_test.sh <gatewright> <gatewright-local>
set -euo pipefail
delivered=$1
local_build=$2
status=0
for hook in GATEWRIGHT_TEST_PAGE_DUMP GATEWRIGHT_TEST_PAINT_MARK; do
  if grep -qaF "$hook" "$delivered"; then
    echo "FAIL: $delivered reads $hook" >&2
    status=1
  fi
  if ! grep -qaF "$hook" "$local_build"; then
    echo "FAIL: $local_build lacks $hook, so the check above proves nothing" >&2
    status=1
  fi
done
exit "$status"
