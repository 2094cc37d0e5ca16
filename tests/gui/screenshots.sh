#!/bin/bash
# Pictures of the window program for a look at its layout: the main window at rest, the
# flash description error window (flash.txt missing) and the quit confirmation, each clear of
# the message list and the indicators, then a download against the simulated phone: midway,
# and its result window. Runs itself under Xvfb.
# Usage: screenshots.sh OUTDIR [DWL87] [FLASH_TXT] [GUI_LAYOUT]
set -u
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 OUTDIR [DWL87] [FLASH_TXT] [GUI_LAYOUT]" >&2; exit 2; }
mkdir -p "$1" || exit 1
out=$(cd "$1" && pwd)
dwl87=$(realpath "${2:-$repo/build/apps/dwl87/dwl87}")
flash_txt=$(realpath "${3:-$repo/data/flash.txt}")
gui_layout=$(realpath "${4:-$repo/build/tests/gui/gui_layout}")
[ -x "$dwl87" ] || { echo "no program at $dwl87" >&2; exit 1; }
[ -x "$gui_layout" ] || { echo "no layout helper at $gui_layout (ninja gui_layout)" >&2; exit 1; }

# -noreset: the server must not reset (and refuse connections) when a client leaves.
if [ -z "${DWL_SCREENSHOTS_XVFB:-}" ]; then
    DWL_SCREENSHOTS_XVFB=1 exec xvfb-run -a -s "-noreset -screen 0 1024x768x24" "$0" "$out" \
        "$dwl87" "$flash_txt" "$gui_layout"
fi

. "$here/gui_lib.sh"
read_layout "$gui_layout" || fail "cannot read the layout from $gui_layout"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# snap NAME: photographs the whole screen into NAME.png once the windows have drawn.
snap() {
    sleep 0.5
    import -window root "$out/$1.png"
    echo "$out/$1.png"
}

# start DIR: runs the program in DIR; sets pid and main.
start() {
    (cd "$1" && exec "$dwl87") >"$1/out.txt" 2>&1 &
    pid=$!
    main=$(find_window "$main_title") || fail "main window never appeared"
}

stop() {
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
}

mkdir -p "$work/rest" "$work/noflash"
cp "$flash_txt" "$work/rest/flash.txt"
start "$work/rest"
snap main
xdotool windowfocus --sync "$main" key Escape
find_window "$confirm_title" >/dev/null || fail "no quit confirmation"
snap confirm_quit
stop

start "$work/noflash"
find_window "Flash description error" >/dev/null || fail "no flash description error"
snap flash_error
stop

# The download: the simulated phone on COM1 (paced like a real cable), the package chosen in
# the file chooser, product type and download configuration picked, Start pressed; a picture
# while the gauges move and one of the result window.
phonesim=${PHONESIM:-$repo/build/tools/phonesim/phonesim}
[ -x "$phonesim" ] || { echo "no simulator at $phonesim: no download pictures" >&2; exit 0; }
dl="$work/download"
mkdir -p "$dl"
cp "$flash_txt" "$dl/flash.txt"
cp "$repo/data/dwl87.spm" "$dl/dwl87.spm"
head -c 393216 /dev/urandom >"$dl/sample.cla"
echo "COM1 = $dl/ttyPHONE" >"$dl/ports.txt"
"$phonesim" --link "$dl/ttyPHONE" --spm "$dl/dwl87.spm" --flash-file "$dl/flash.txt" \
    --ids 0x89,0x91 --pace >"$dl/phonesim.log" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q ready "$dl/phonesim.log" && break; sleep 0.05; done
start "$dl"
click_control "$main" load_file || fail "cannot click Load file"
chooser=$(find_window "Select the software package") || fail "file chooser never appeared"
sleep 0.5 # the chooser takes keys once it has drawn
xdotool type --window "$chooser" "$dl/sample.cla"
xdotool key --window "$chooser" Return
wait_window_gone "Select the software package" || fail "the file chooser stayed open"
pick_control "$main" product_type || fail "cannot pick the product type"
pick_control "$main" download_config || fail "cannot pick the download configuration"
click_control "$main" start || fail "cannot click Start"
find_window "Switch on the phone" >/dev/null || fail "Start did not start"
wait_window_gone "Switch on the phone" || fail "the phone never answered"
sleep 3 # the speed change and the first sectors at 115200
snap download
for _ in $(seq 1200); do window_shown "Download successful" && break; sleep 0.1; done
window_shown "Download successful" || fail "the download never ended well"
snap download_done
stop
