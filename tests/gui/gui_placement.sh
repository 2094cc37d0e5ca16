#!/bin/bash
# Result windows and popups open clear of what the technician reads on the main panel: the
# message list and the processor and flash indicators; and on the screen. Shown in turn: the
# flash description error (a broken flash.txt at start-up), the quit confirmation while it is
# open, the configuration file error (Restore of a broken config.txt) beside the first error
# window, and the message Start gives without a package.
# Usage: xvfb-run -a -s "-noreset -screen 0 WxHx24" gui_placement.sh DWL87 GUI_LAYOUT
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/gui_lib.sh"
dwl87=$(realpath "$1")
gui_layout=$(realpath "$2")

[ -n "${DISPLAY:-}" ] || fail "no DISPLAY: run me under xvfb-run -a"
read_layout "$gui_layout" || fail "cannot read the layout from $gui_layout"
read -r screen_w screen_h <<<"$(xdotool getdisplaygeometry)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || fail "cannot enter $work"
echo "not a flash description" >flash.txt
printf 'not a configuration\r\n' >config.txt

# expect_clear WINDOW WHAT: WINDOW lies on the screen and overlaps none of the message list
# and the two indicators of the main window.
expect_clear() {
    local win=$1 what=$2 offset name x y w h mx my
    offset=$(menu_offset "$main") || fail "no geometry for the main window"
    geometry "$main" || fail "no geometry for the main window"
    mx=$geo_x my=$geo_y
    geometry "$win" || fail "no geometry for the $what"
    echo "$what: ${geo_w}x${geo_h}+${geo_x}+${geo_y} (main window at +$mx+$my)"
    ((geo_x >= 0 && geo_y >= 0 && geo_x + geo_w <= screen_w && geo_y + geo_h <= screen_h)) ||
        fail "the $what is not wholly on the ${screen_w}x${screen_h} screen"
    for name in messages cpu_led flash_led; do
        read -r x y w h <<<"${layout[$name]}"
        ((x += mx, y += my + offset))
        if ((geo_x < x + w && x < geo_x + geo_w && geo_y < y + h && y < geo_y + geo_h)); then
            fail "the $what hides $name (${w}x${h}+${x}+${y})"
        fi
    done
}

# The first menu of the bar (Configuration), then its item number $1 by the keyboard.
choose_configuration_item() {
    local before after menu
    before=$(xdotool search --onlyvisible --name '' 2>/dev/null | sort)
    xdotool mousemove --window "$main" 40 12 click 1 || return 1
    for _ in $(seq 200); do
        after=$(xdotool search --onlyvisible --name '' 2>/dev/null | sort)
        menu=$(comm -13 <(echo "$before") <(echo "$after") | head -n 1)
        [ -n "$menu" ] && break
        sleep 0.1
    done
    [ -n "$menu" ] || return 1
    xdotool key --repeat "$1" Down key Return
}

"$dwl87" >"$work/out.txt" 2>&1 &
pid=$!
main=$(find_window "$main_title") || fail "main window never appeared"

# 1. The flash description error at start-up.
flash_err=$(find_window "Flash description error") || fail "no flash description error"
expect_clear "$flash_err" "flash description error"

# 2. The quit confirmation with the error window open; No.
xdotool windowfocus --sync "$main" key Escape || fail "cannot send Escape"
confirm=$(find_window "$confirm_title") || fail "no quit confirmation"
expect_clear "$confirm" "quit confirmation"
xdotool windowfocus --sync "$confirm" key Escape || fail "cannot answer the confirmation"
wait_window_gone "$confirm_title" || fail "the confirmation stayed open"

# 3. Configuration/Restore of the broken file: a second error window, the first still open.
choose_configuration_item 2 || fail "cannot open the Configuration menu"
conf_err=$(find_window "Configuration file error") || fail "no configuration file error"
expect_clear "$conf_err" "configuration file error"
expect_clear "$flash_err" "flash description error (with a second one)"
for title in "Configuration file error" "Flash description error"; do
    xdotool windowfocus --sync "$(find_window "$title")" key Escape || fail "cannot close $title"
    wait_window_gone "$title" || fail "$title stayed open"
done

# 4. The message of Start without a package.
pick_control "$main" product_type || fail "cannot pick the product type"
pick_control "$main" download_config || fail "the download configuration opened no menu: still dimmed after the product type pick?"
click_control "$main" start || fail "cannot click Start"
popup=$(find_window DOWNLOAD) || fail "Start without a package showed no message"
expect_clear "$popup" "DOWNLOAD message"
xdotool windowfocus --sync "$popup" key Return || fail "cannot close the DOWNLOAD message"
wait_window_gone DOWNLOAD || fail "the DOWNLOAD message stayed open"

xdotool windowfocus --sync "$main" key Escape || fail "cannot send Escape"
confirm=$(find_window "$confirm_title") || fail "no quit confirmation"
xdotool windowfocus --sync "$confirm" key y || fail "cannot confirm"
wait_exit || fail "still running after the confirmed quit"
[ "$status" -eq 0 ] || fail "exit status $status after the quit, expected 0"
echo "$(basename "$0"): ok"
