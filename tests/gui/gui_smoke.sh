#!/bin/bash
# Smoke test of the window program under Xvfb: it starts and shows its main window; Start
# stays dimmed until the operator has picked a product type and the download configuration
# (each the item already shown); the quit confirmation answers No to Return and to Escape
# and Yes to 'y', which ends the program with status 0; without a display it ends with 255.
# Usage: xvfb-run -a -s "-noreset" gui_smoke.sh DWL87 FLASH_TXT GUI_LAYOUT (without -noreset
# the server resets, refusing connections, whenever its last client leaves, e.g. each xdotool
# call)
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/gui_lib.sh"
dwl87=$(realpath "$1")
flash_txt=$(realpath "$2")
gui_layout=$(realpath "$3")

[ -n "${DISPLAY:-}" ] || fail "no DISPLAY: run me under xvfb-run -a"
read_layout "$gui_layout" || fail "cannot read the layout from $gui_layout"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$flash_txt" "$work/flash.txt" || fail "cannot copy $flash_txt"
cd "$work" || fail "cannot enter $work"

# ask_to_quit KEY: Escape on the main window, then KEY in the confirmation; the confirmation
# must close.
ask_to_quit() {
    local confirm
    xdotool windowfocus --sync "$main" key Escape || fail "cannot send Escape"
    confirm=$(find_window "$confirm_title") || fail "no quit confirmation"
    xdotool windowfocus --sync "$confirm" key "$1" || fail "cannot answer with $1"
    wait_window_gone "$confirm_title" || fail "the confirmation stayed open after $1"
}

"$dwl87" >"$work/out.txt" 2>&1 &
pid=$!
main=$(find_window "$main_title") || fail "main window never appeared"

# 1. Start is dimmed: a click on it does nothing. The X server hands the program the click
#    before the Escape that follows, so once the confirmation is up the click was handled.
click_control "$main" start || fail "cannot click Start"
ask_to_quit Return
window_shown DOWNLOAD && fail "a dimmed Start ran"
kill -0 "$pid" 2>/dev/null || fail "Return in the quit confirmation ended the program"

# 2. Escape answers No as well: the program still answers a further quit request below.
ask_to_quit Escape

# 3. Picking the items the selectors already show answers them: the product type enables
#    the download configuration, whose one item enables Start. Start without a package
#    asks for one.
pick_control "$main" product_type || fail "cannot pick the product type"
pick_control "$main" download_config || fail "the download configuration opened no menu: still dimmed after the product type pick?"
click_control "$main" start || fail "cannot click Start"
popup=$(find_window DOWNLOAD) || fail "Start stayed dimmed after both selectors were picked"
xdotool windowfocus --sync "$popup" key Return || fail "cannot close the DOWNLOAD message"
wait_window_gone DOWNLOAD || fail "the DOWNLOAD message stayed open"

# 4. 'y' confirms the quit: status 0.
ask_to_quit y
wait_exit || fail "still running after the confirmed quit"
[ "$status" -eq 0 ] || fail "exit status $status after the quit, expected 0"

# 5. No display: the toolkit cannot start, nothing is shown, the status is -1.
env -u DISPLAY timeout 20 "$dwl87" >"$work/out.txt" 2>&1
status=$?
[ "$status" -eq 255 ] || fail "exit status $status without a display, expected 255"

echo "gui_smoke: ok"
