#!/usr/bin/env bash
# Start-up smoke test under a real X server: the program opens a top-level window titled
# "Vellumark", 1344 x 540, and ends with status 0 when that window is asked to close.
# Usage: smoke_startup.sh PROGRAM CLOSER (CLOSER sends the window a close request)
set -euo pipefail
program=$1
closer=$2

if [ -z "${VELLUMARK_SMOKE_XVFB:-}" ]; then
    # A private X server for this test, whatever display the caller has.
    exec env VELLUMARK_SMOKE_XVFB=1 xvfb-run --auto-servernum \
        --server-args="-screen 0 1920x1080x24 -nolisten tcp" bash "$0" "$@"
fi

fail() {
    echo "smoke_startup: $*" >&2
    exit 1
}

unset QT_QPA_PLATFORM WAYLAND_DISPLAY
# A first start: no window place from an earlier session, and none left in the user's.
XDG_CONFIG_HOME=$(mktemp -d)
export XDG_CONFIG_HOME
# In a sanitizer build: the X11 platform's system libraries (D-Bus) keep memory until
# exit; leaks are for the offscreen tests to find, and this one checks start and close.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$XDG_CONFIG_HOME"' EXIT

# Polled for at most 30 s: start-up time is not what this test measures.
window=
for _ in $(seq 300); do
    if info=$(xwininfo -name Vellumark 2>/dev/null) &&
        grep -q 'Map State: IsViewable' <<<"$info"; then
        window=$(awk '/Window id:/ {print $4}' <<<"$info")
        break
    fi
    kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its window"
    sleep 0.1
done
[ -n "$window" ] || fail "no window titled Vellumark was shown within 30 s"

width=$(awk '/^ *Width:/ {print $2}' <<<"$info")
height=$(awk '/^ *Height:/ {print $2}' <<<"$info")
[ "$width" = 1344 ] && [ "$height" = 540 ] || fail "the window is $width x $height, not 1344 x 540"
xwininfo -children -id "$window" | grep -q '^ *Parent window id: .*(the root window)' ||
    fail "the window is not a top-level window"

"$closer" "$window"
for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "still running 30 s after its window was asked to close"
status=0
wait "$pid" || status=$?
trap - EXIT
rm -rf "$XDG_CONFIG_HOME"
[ "$status" -eq 0 ] || fail "ended with status $status after its window was asked to close"
echo "smoke_startup: a 1344 x 540 top-level window titled Vellumark opened and closed cleanly"
