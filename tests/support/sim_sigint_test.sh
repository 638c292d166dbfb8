#!/bin/sh
# Starts wexo-sim, waits for its address line, sends SIGINT and expects exit status 0.
set -u
sim="$1"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$sim" --base 127.0.0.1 --same-address --port 0 >"$out" 2>&1 &
pid=$!
i=0
while ! grep -q '^OMBRIX_MANUAL_IPS=127\.0\.0\.1:' "$out"; do
  i=$((i + 1))
  if [ "$i" -gt 200 ] || ! kill -0 "$pid" 2>/dev/null; then
    echo "no address line from wexo-sim:"; cat "$out"; kill -9 "$pid" 2>/dev/null; exit 1
  fi
  sleep 0.05
done
kill -INT "$pid"
wait "$pid"
status=$?
cat "$out"
if [ "$status" -ne 0 ]; then
  echo "wexo-sim exited with $status after SIGINT"; exit 1
fi
