# Helpers of the GUI scripts (sourced). The caller sets `pid` to the program it started and
# may set `work` to a directory holding the program's output in out.txt. Every wait polls a
# condition for at most 20 s: no fixed pause races the program.

main_title="PCF5087 flash download"
confirm_title="Confirm to quit"

fail() {
    echo "$(basename "$0"): $*" >&2
    [ -f "${work:-}/out.txt" ] && cat "$work/out.txt" >&2
    [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
    exit 1
}

# Waits for a visible window with exactly this title; prints its id.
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

# True when a visible window has exactly this title.
window_shown() {
    [ -n "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ]
}

# Waits until no visible window has this title.
wait_window_gone() {
    for _ in $(seq 200); do
        window_shown "$1" || return 0
        sleep 0.1
    done
    return 1
}

# The top-level window under the pointer.
window_under_pointer() {
    xdotool getmouselocation --shell 2>/dev/null | sed -n 's/^WINDOW=//p'
}

# pick WINDOW X Y: clicks the selector at (X, Y) of WINDOW, waits for its menu to open over
# it, and clicks the item that opened under the pointer: the item the selector shows.
pick() {
    local win=$1 x=$2 y=$3 under
    xdotool mousemove --window "$win" "$x" "$y" click 1 || return 1
    for _ in $(seq 200); do
        under=$(window_under_pointer)
        [ -n "$under" ] && [ "$under" != "$win" ] && break
        under=
        sleep 0.1
    done
    [ -n "$under" ] || return 1
    xdotool click 1 || return 1
    for _ in $(seq 200); do
        [ "$(window_under_pointer)" = "$win" ] && return 0
        sleep 0.1
    done
    return 1
}

# Waits for the program to end; sets `status` to its exit status.
wait_exit() {
    for _ in $(seq 200); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && return 1
    wait "$pid"
    status=$?
    pid=
    return 0
}

# read_layout GUI_LAYOUT: where the main panel's controls are, from the program's tables
# (the gui_layout helper), into `layout[NAME]="X Y W H"` and `layout[panel]="W H"`.
declare -A layout
read_layout() {
    local out name rest
    out=$("$1") || return 1
    while read -r name rest; do
        layout[$name]=$rest
    done <<<"$out"
    [ -n "${layout[panel]:-}" ]
}

# geometry WINDOW: sets geo_x, geo_y, geo_w, geo_h to the window's place on the screen.
geometry() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null)" || return 1
    [ -n "${WIDTH:-}" ] || return 1
    geo_x=$X geo_y=$Y geo_w=$WIDTH geo_h=$HEIGHT
}

# The controls move down by the menu bar's strip when the window grew for it.
menu_offset() {
    local panel_w panel_h
    read -r panel_w panel_h <<<"${layout[panel]}"
    geometry "$1" || return 1
    echo $((geo_h - panel_h))
}

# click_control WINDOW NAME: clicks the middle of a main panel control.
click_control() {
    local x y w h offset
    read -r x y w h <<<"${layout[$2]}"
    offset=$(menu_offset "$1") || return 1
    xdotool mousemove --window "$1" $((x + w / 2)) $((y + h / 2 + offset)) click 1
}

# pick_control WINDOW NAME: picks the item a main panel selector shows.
pick_control() {
    local x y w h offset
    read -r x y w h <<<"${layout[$2]}"
    offset=$(menu_offset "$1") || return 1
    pick "$1" $((x + w / 2)) $((y + h / 2 + offset))
}
