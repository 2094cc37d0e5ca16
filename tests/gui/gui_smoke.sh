#!/bin/bash
# Smoke test of the window program under Xvfb: it starts, shows its main window, closes
# through the quit confirmation with exit status 0, and without a display ends with 255.
# Usage: xvfb-run -a -s "-noreset" gui_smoke.sh DWL87 FLASH_TXT (without -noreset the server
# resets, refusing connections, whenever its last client leaves, e.g. each xdotool call)
set -u
dwl87=$(realpath "$1")
flash_txt=$(realpath "$2")
main_title="PCF5087 flash download"
confirm_title="Confirm to quit"

fail() {
    echo "gui_smoke: $*" >&2
    [ -f "${work:-}/out.txt" ] && cat "$work/out.txt" >&2
    [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
    exit 1
}

# Waits up to 20 s for a window with the given title; prints its id.
find_window() {
    local id
    for _ in $(seq 200); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

[ -n "${DISPLAY:-}" ] || fail "no DISPLAY: run me under xvfb-run -a"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$flash_txt" "$work/flash.txt" || fail "cannot copy $flash_txt"
cd "$work" || fail "cannot enter $work"

# 1. Start, wait for the main window, ask to quit with Escape, confirm with Return.
"$dwl87" >"$work/out.txt" 2>&1 &
pid=$!
main=$(find_window "$main_title") || fail "main window never appeared"
xdotool windowfocus --sync "$main" key Escape || fail "cannot send Escape"
confirm=$(find_window "$confirm_title") || fail "no quit confirmation"
xdotool windowfocus --sync "$confirm" key Return || fail "cannot confirm"
for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "still running after the confirmed quit"
wait "$pid"
status=$?
pid=
[ "$status" -eq 0 ] || fail "exit status $status after the quit, expected 0"

# 2. No display: the toolkit cannot start, nothing is shown, the status is -1.
env -u DISPLAY timeout 20 "$dwl87" >"$work/out.txt" 2>&1
status=$?
[ "$status" -eq 255 ] || fail "exit status $status without a display, expected 255"

echo "gui_smoke: ok"
