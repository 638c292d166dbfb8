#!/bin/sh
# wexo-sim --help prints its usage on standard output and exits 0; an unknown option prints it on
# standard error and exits 2.
set -u
sim="$1"
status=0
for help in --help -h; do
  out=$("$sim" "$help" 2>/dev/null)
  code=$?
  if [ "$code" -ne 0 ] || ! printf '%s\n' "$out" | grep -q '^usage: wexo-sim '; then
    echo "wexo-sim $help: exit $code, output:"; printf '%s\n' "$out"; status=1
  fi
done
err=$("$sim" --no-such-option 2>&1 >/dev/null)
code=$?
if [ "$code" -ne 2 ] || ! printf '%s\n' "$err" | grep -q '^usage: wexo-sim '; then
  echo "wexo-sim --no-such-option: exit $code, standard error:"; printf '%s\n' "$err"; status=1
fi
exit "$status"
