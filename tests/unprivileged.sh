#!/bin/sh
# Runs test functions as an unprivileged user: as root the file system refuses nothing, so the
# refusal paths would only be skipped. Usage: unprivileged.sh TEST_PROGRAM FUNCTION...
# Not root: runs them as the calling user. Root without a user "nobody": exit 77 (skipped), said
# loudly. A function that skips anyway fails the run.
set -eu
program="$1"
shift
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/tmp" "$work/share" "$work/config"
run=""
if [ "$(id -u)" -eq 0 ]; then
  if ! id -u nobody >/dev/null 2>&1 || ! command -v setpriv >/dev/null; then
    echo "unprivileged.sh: SKIPPED: no user 'nobody' or no setpriv; the permission cases did NOT run" >&2
    exit 77
  fi
  group="$(id -gn nobody)"
  chown -R nobody:"$group" "$work"
  run="setpriv --reuid=nobody --regid=$group --clear-groups --"
fi
# The program's own folders and temporary files in the user's work folder.
out="$work/output.txt"
status=0
env HOME="$work/home" TMPDIR="$work/tmp" XDG_DATA_HOME="$work/share" \
  XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/home/.cache" \
  $run "$program" "$@" >"$out" 2>&1 || status=$?
cat "$out"
if grep -q '^SKIP ' "$out"; then
  echo "unprivileged.sh: a permission case skipped though run as ${run:+nobody}${run:-$(id -un)}" >&2
  exit 1
fi
exit "$status"
