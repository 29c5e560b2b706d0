#!/usr/bin/env bash
# Start-up smoke test under a real X server: the program opens a top-level window titled
# "Vellumark", 1344 x 540, and ends with status 0 when that window is asked to close.
# Usage: smoke_startup.sh PROGRAM CLOSER (CLOSER sends the window a close request)
set -euo pipefail
program=$1
closer=$2

fail() {
    echo "smoke_startup: $*" >&2
    exit 1
}

# A private X server for this test, whatever display the caller has. The server picks its
# own free display (-displayfd) rather than a number guessed from lock files: a server of
# another container on the same network namespace holds its abstract socket without a
# lock file here, and a client would reach that server instead.
scratch=$(mktemp -d)
pid=
xvfb=
stop_server() {
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    xvfb=
}
cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
    stop_server
    rm -rf "$scratch"
}
trap cleanup EXIT
export XAUTHORITY="$scratch/Xauthority"

start_server() {
    local cookie display=
    rm -f "$scratch/display"
    : >"$XAUTHORITY"
    cookie=$(mcookie)
    # The server takes every cookie in its file, whatever display the entry names.
    xauth -q -f "$XAUTHORITY" add :0 . "$cookie"
    # -noreset: the check below is a client too, and a server resetting as it leaves
    # refuses whoever connects in that moment.
    Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 -nolisten tcp -auth "$XAUTHORITY" \
        3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
    xvfb=$!
    for _ in $(seq 300); do
        display=$(head -n1 "$scratch/display" 2>/dev/null || true)
        [ -n "$display" ] && break
        kill -0 "$xvfb" 2>/dev/null || { cat "$scratch/xvfb.log" >&2; fail "Xvfb did not start"; }
        sleep 0.1
    done
    [ -n "$display" ] || fail "Xvfb gave no display within 30 s"
    xauth -q -f "$XAUTHORITY" add ":$display" . "$cookie"
    export DISPLAY=":$display"
}

# Whether this test's X server still answers: when it does not, the program's failure to
# start says nothing about the program.
server_answers() {
    kill -0 "$xvfb" 2>/dev/null && xdpyinfo >/dev/null 2>&1
}

unset QT_QPA_PLATFORM WAYLAND_DISPLAY
# A first start: no window place from an earlier session, and none left in the user's.
XDG_CONFIG_HOME="$scratch/config"
mkdir "$XDG_CONFIG_HOME"
export XDG_CONFIG_HOME
# In a sanitizer build: the X11 platform's system libraries (D-Bus) keep memory until
# exit; leaks are for the offscreen tests to find, and this one checks start and close.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# Polled for at most 30 s: start-up time is not what this test measures. A server that
# does not answer is replaced, twice at most.
window=
for attempt in 1 2 3; do
    start_server
    if server_answers; then
        "$program" &
        pid=$!
        for _ in $(seq 300); do
            if info=$(xwininfo -name Vellumark 2>/dev/null) &&
                grep -q 'Map State: IsViewable' <<<"$info"; then
                window=$(awk '/Window id:/ {print $4}' <<<"$info")
                break
            fi
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        [ -n "$window" ] && break
        kill -0 "$pid" 2>/dev/null && fail "no window titled Vellumark was shown within 30 s"
        server_answers && fail "the program ended before showing its window"
        wait "$pid" || true
        pid=
    fi
    echo "smoke_startup: the X server on $DISPLAY does not answer (attempt $attempt):" >&2
    cat "$scratch/xvfb.log" >&2
    stop_server
done
[ -n "$window" ] || fail "no X server answered in three attempts"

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
pid=
[ "$status" -eq 0 ] || fail "ended with status $status after its window was asked to close"
echo "smoke_startup: a 1344 x 540 top-level window titled Vellumark opened and closed cleanly"
