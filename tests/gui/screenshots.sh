#!/bin/bash
# Pictures of the window program for a look at its layout: the main window at rest, and
# the flash description error window (flash.txt missing) over it. Runs itself under Xvfb.
# Usage: screenshots.sh OUTDIR [DWL87] [FLASH_TXT]
set -u
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 OUTDIR [DWL87] [FLASH_TXT]" >&2; exit 2; }
mkdir -p "$1" || exit 1
out=$(cd "$1" && pwd)
dwl87=$(realpath "${2:-$repo/build/apps/dwl87/dwl87}")
flash_txt=$(realpath "${3:-$repo/data/flash.txt}")
[ -x "$dwl87" ] || { echo "no program at $dwl87" >&2; exit 1; }

# -noreset: the server must not reset (and refuse connections) when a client leaves.
if [ -z "${DWL_SCREENSHOTS_XVFB:-}" ]; then
    DWL_SCREENSHOTS_XVFB=1 exec xvfb-run -a -s "-noreset -screen 0 1024x768x24" "$0" "$out" \
        "$dwl87" "$flash_txt"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shot DIR NAME TITLE...: runs the program in DIR, waits for each window title, then
# photographs the whole screen into NAME.png.
shot() {
    local dir=$1 name=$2 pid title found
    shift 2
    (cd "$dir" && exec "$dwl87") &
    pid=$!
    for title in "$@"; do
        found=
        for _ in $(seq 200); do
            xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1 && { found=1; break; }
            sleep 0.1
        done
        [ -n "$found" ] || { echo "window \"$title\" never appeared" >&2; kill "$pid"; return 1; }
    done
    sleep 0.5 # let the last window draw
    import -window root "$out/$name.png"
    kill "$pid"
    wait "$pid" 2>/dev/null
    echo "$out/$name.png"
}

mkdir -p "$work/rest" "$work/noflash"
cp "$flash_txt" "$work/rest/flash.txt"
shot "$work/rest" main "PCF5087 flash download" || exit 1
shot "$work/noflash" flash_error "PCF5087 flash download" "Flash description error" || exit 1

# Mid-download: the simulated phone on COM1 (paced like a real cable), the package chosen in
# the file chooser, Start pressed, the picture taken while the gauges move.
phonesim=${PHONESIM:-$repo/build/tools/phonesim/phonesim}
if [ -x "$phonesim" ]; then
    dl="$work/download"
    mkdir -p "$dl"
    cp "$flash_txt" "$dl/flash.txt"
    cp "$repo/data/dwl87.spm" "$dl/dwl87.spm"
    head -c 393216 /dev/urandom >"$dl/sample.cla"
    echo "COM1 = $dl/ttyPHONE" >"$dl/ports.txt"
    "$phonesim" --link "$dl/ttyPHONE" --spm "$dl/dwl87.spm" --flash-file "$dl/flash.txt" \
        --ids 0x89,0x91 --pace >"$dl/phonesim.log" 2>&1 &
    sim=$!
    for _ in $(seq 100); do grep -q ready "$dl/phonesim.log" && break; sleep 0.05; done
    (cd "$dl" && exec "$dwl87") &
    pid=$!
    win=
    for _ in $(seq 100); do
        win=$(xdotool search --onlyvisible --name "^PCF5087 flash download\$" 2>/dev/null | head -1)
        [ -n "$win" ] && break
        sleep 0.1
    done
    if [ -n "$win" ]; then
        xdotool mousemove --window "$win" 80 130 click 1 # Load file...
        chooser=
        for _ in $(seq 50); do
            chooser=$(xdotool search --onlyvisible --name "Select the software package" 2>/dev/null | head -1)
            [ -n "$chooser" ] && break
            sleep 0.1
        done
        if [ -n "$chooser" ]; then
            sleep 0.5
            xdotool type --window "$chooser" "$dl/sample.cla"
            xdotool key --window "$chooser" Return
            sleep 1
            xdotool mousemove --window "$win" 450 480 click 1 # Start
            sleep 8 # boot, speed change, the first sectors at 115200
            import -window root "$out/download.png"
            echo "$out/download.png"
        else
            echo "file chooser never appeared" >&2
        fi
    fi
    kill "$pid" "$sim" 2>/dev/null
    wait "$pid" "$sim" 2>/dev/null
fi

