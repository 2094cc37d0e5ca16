#!/usr/bin/env python3
"""Draws bench/results.svg from a results.json of bench/bench.py: line efficiency per case (all
cases, and the paced ones on a close-up axis), CPU share of dwl87-cli per case, the wall times
of the whole 2 MiB downloads at 115200 and 302325 baud, the wall times of flash and
flash --verify, and the peak RSS of the 16 MiB download and read, each beside its target.
Plain SVG written by hand, no packages.

usage: plot.py RESULTS_JSON OUT_SVG
"""

import json
import sys
from xml.sax.saxutils import escape

WIDTH, HEIGHT = 1000, 1180
PANEL_W, PANEL_H = 400, 210
LEFTS = (80, 570)
TOPS = (95, 475, 855)
BAR_COLOUR = "#3b6ea5"
TARGET_COLOUR = "#c0392b"
WIRE_COLOUR = "#777"

# Efficiency targets of the cases that have one.
EFFICIENCY_TARGETS = {"paced": 0.99, "paced_220338": 0.999, "paced_302325": 0.999,
                      "read_115200": 0.99, "read_302325": 0.99}
CPU_TARGET_PERCENT = 2.0
RATIO_TARGET = 0.395
VERIFY_RATIO_TARGET = 2.02
RSS_OVER_IMAGE_TARGET_MIB = 16  # the 16 MiB download: at most the image plus this
READ_RSS_TARGET_MIB = 16  # the 16 MiB read: under this
MIB = 1024 * 1024
SLOW, FAST = 115200, 302325


def text(x, y, s, size=12, anchor="middle", weight="normal", colour="#222", rotate=None):
    turn = ' transform="rotate(%d %.1f %.1f)"' % (rotate, x, y) if rotate else ""
    return ('<text x="%.1f" y="%.1f" font-size="%d" text-anchor="%s" font-weight="%s" '
            'fill="%s"%s>%s</text>' % (x, y, size, anchor, weight, colour, turn, escape(s)))


def hline(x1, x2, y, colour, dash):
    return ('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="%s" stroke-dasharray="%s" '
            'stroke-width="1.5"/>' % (x1, y, x2, y, colour, dash))


def panel(left, top, title, subtitle, cases, values, low, high, ticks, fmt, tick_fmt,
          targets=None, line=None):
    """A bar per case on an axis from low to high; None draws "n/a". A value above the axis
    draws a cut bar, one below it a short stub, each with its value. targets: per case a value
    (a red dash across its bar) or None; line: a value for a dashed red line across the panel."""
    out = [text(left + PANEL_W / 2, top - 42, title, 13, weight="bold")]
    if subtitle:
        out.append(text(left + PANEL_W / 2, top - 24, subtitle, 11, colour=TARGET_COLOUR))
    bottom = top + PANEL_H
    out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#444"/>' %
               (left, bottom, left + PANEL_W, bottom))
    out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#444"/>' % (left, top, left, bottom))
    y_of = lambda v: bottom - PANEL_H * (min(max(v, low), high) - low) / (high - low)
    for t in ticks:
        y = y_of(t)
        out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#ddd"/>' %
                   (left, y, left + PANEL_W, y))
        out.append(text(left - 6, y + 4, tick_fmt % t, 11, anchor="end"))
    slot = PANEL_W / max(1, len(cases))
    bar = min(slot * 0.55, 60)
    for i, (case, v) in enumerate(zip(cases, values)):
        x = left + slot * i + (slot - bar) / 2
        out.append(text(x + bar / 2 + 4, bottom + 14, case, 11, anchor="end", rotate=-30))
        if v is None:
            out.append(text(x + bar / 2, bottom - 8, "n/a", 11, colour="#888"))
            continue
        y = y_of(v) if v >= low else bottom - 4
        out.append('<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="%s"/>' %
                   (x, y, bar, bottom - y, BAR_COLOUR))
        if v > high + (high - low) * 0.05:  # cut: a zigzag across the top of the bar
            out.append('<polyline points="%.1f,%.1f %.1f,%.1f %.1f,%.1f %.1f,%.1f" '
                       'fill="white" stroke="white" stroke-width="3"/>' %
                       (x, y + 14, x + bar / 3, y + 8, x + 2 * bar / 3, y + 14, x + bar, y + 8))
        # Narrow slots (a dozen cases) take a smaller value label, so that labels keep apart.
        out.append(text(x + bar / 2, y - 5, fmt % v, 10 if slot >= 45 else 8))
        target = targets[i] if targets else None
        if target is not None and low <= target <= high:
            out.append(hline(x - 6, x + bar + 6, y_of(target), TARGET_COLOUR, "4,2"))
    if line is not None:
        out.append(hline(left, left + PANEL_W, y_of(line), TARGET_COLOUR, "6,4"))
    return out


def whole_panel(left, top, by):
    """The two whole downloads: wall time of each, the ratio, and where its target puts the
    fast one. The grey dash is the slow run scaled by the rates alone (wire time only)."""
    title = "Whole 2 MiB download (boot included), wall time s"
    slow, fast = by.get("whole_%d" % SLOW), by.get("whole_%d" % FAST)
    if not (slow and fast):
        return [text(left + PANEL_W / 2, top - 42, title, 13, weight="bold"),
                text(left + PANEL_W / 2, top + PANEL_H / 2, "not run", 12, colour="#888")]
    ratio = fast["wall_s"] / slow["wall_s"]
    high = 50 * (int(slow["wall_s"] * 1.1) // 50 + 1)
    step = 50 if high <= 250 else 100
    out = panel(left, top, title,
                "ratio %d/%d: %.4f; - - target: at most %.3f" % (FAST, SLOW, ratio, RATIO_TARGET),
                ["whole_%d" % SLOW, "whole_%d" % FAST], [slow["wall_s"], fast["wall_s"]],
                0, high, list(range(0, high + 1, step)), "%.1f", "%d",
                targets=[None, RATIO_TARGET * slow["wall_s"]])
    # Where the rates alone put the fast run: the wire time scales, nothing else would.
    slot = PANEL_W / 2
    bar = min(slot * 0.55, 60)
    x = left + slot + (slot - bar) / 2
    y = top + PANEL_H - PANEL_H * (slow["wall_s"] * SLOW / FAST) / high
    out.append(hline(x - 6, x + bar + 6, y, WIRE_COLOUR, "2,2"))
    cx = left + PANEL_W
    out.append(text(cx, top + 20, "red: the target, %.3f x %.1f = %.1f s" %
                    (RATIO_TARGET, slow["wall_s"], RATIO_TARGET * slow["wall_s"]), 10,
                    anchor="end", colour=TARGET_COLOUR))
    out.append(text(cx, top + 36, "grey: the rates alone, %.4f x %.1f = %.1f s" %
                    (SLOW / FAST, slow["wall_s"], slow["wall_s"] * SLOW / FAST), 10,
                    anchor="end", colour=WIRE_COLOUR))
    return out


def verify_panel(left, top, by):
    """Wall time of flash --verify beside flash: the same 256 KiB image, chip and speed."""
    title = "flash and flash --verify, 256 KiB at 115200, wall time s"
    flash, verify = by.get("paced"), by.get("verify_256k")
    if not (flash and verify):
        return [text(left + PANEL_W / 2, top - 42, title, 13, weight="bold"),
                text(left + PANEL_W / 2, top + PANEL_H / 2, "not run", 12, colour="#888")]
    # Median wall times of the runs, as the ratio takes them.
    walls = [r.get("wall_median_s", r["wall_s"]) for r in (flash, verify)]
    high = 10 * (int(walls[1] * 1.15) // 10 + 1)
    return panel(left, top, title,
                 "ratio: %.4f; - - target: at most %.2f x flash" %
                 (walls[1] / walls[0], VERIFY_RATIO_TARGET),
                 ["paced (flash)", "verify_256k"], walls,
                 0, high, list(range(0, high + 1, 10)), "%.2f", "%d",
                 targets=[None, VERIFY_RATIO_TARGET * walls[0]])


def rss_panel(left, top, by):
    """Peak RSS of dwl87-cli for the 16 MiB download (at most the image plus 16 MiB) and the
    16 MiB read (under 16 MiB: it holds one block, not the flash)."""
    title = "Peak RSS of dwl87-cli, 16 MiB chip, MiB"
    cases = [c for c in ("memory", "read_memory") if c in by]
    if not cases:
        return [text(left + PANEL_W / 2, top - 42, title, 13, weight="bold"),
                text(left + PANEL_W / 2, top + PANEL_H / 2, "not run", 12, colour="#888")]
    targets = {"memory": by["memory"]["bytes"] / MIB + RSS_OVER_IMAGE_TARGET_MIB
                         if "memory" in by else None,
               "read_memory": READ_RSS_TARGET_MIB}
    return panel(left, top, title,
                 "- - target: download, image + %d; read, %d" %
                 (RSS_OVER_IMAGE_TARGET_MIB, READ_RSS_TARGET_MIB),
                 cases, [by[c]["peak_rss_bytes"] / MIB for c in cases], 0, 40,
                 [0, 10, 20, 30, 40], "%.1f", "%d", targets=[targets[c] for c in cases])


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        data = json.load(f)
    results = data["results"]
    by = {r["case"]: r for r in results}
    cases = [r["case"] for r in results]
    efficiency = [r["efficiency"] for r in results]
    cpu_percent = [r["cpu_share"] * 100 for r in results]
    # The close-up: paced cases without programming time, where the link alone is measured.
    close = [r for r in results if r["efficiency"] is not None and "program" not in r["pacing"]]

    m = data["machine"]
    svg = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'font-family="sans-serif">' % (WIDTH, HEIGHT),
           '<rect width="100%" height="100%" fill="white"/>',
           text(WIDTH / 2, 20, "dwl87-cli against phonesim over a pty (%s)" % m["date"], 13),
           ]
    svg += panel(LEFTS[0], TOPS[0], "Efficiency: ideal wire time / time of the phase",
                 "- - target: 0.99 at 115200 and reads, 0.999 at 220338 and 302325", cases,
                 efficiency, 0, 1.0, [0, 0.25, 0.5, 0.75, 1.0], "%.4f", "%.2f",
                 targets=[EFFICIENCY_TARGETS.get(c) for c in cases])
    # The axis goes above 1 when a case came out faster than its wire time: the simulator
    # moved some bytes before their time (see README.md).
    top_eff = max([1.0] + [r["efficiency"] for r in close])
    high = 1.0 if top_eff <= 1.0 else 1.0 + 0.002 * -(-(top_eff - 1.0) // 0.002)
    ticks = [0.99 + 0.002 * i for i in range(int(round((high - 0.99) / 0.002)) + 1)]
    svg += panel(LEFTS[1], TOPS[0], "Efficiency of the paced links, close up",
                 "- - targets as on the left; axis from 0.99", [r["case"] for r in close],
                 [r["efficiency"] for r in close], 0.99, high, ticks, "%.4f", "%.3f",
                 targets=[EFFICIENCY_TARGETS.get(r["case"]) for r in close])
    if high > 1.0:  # where the wire's own time is
        y = TOPS[0] + PANEL_H - PANEL_H * (1.0 - 0.99) / (high - 0.99)
        svg.append(hline(LEFTS[1], LEFTS[1] + PANEL_W, y, WIRE_COLOUR, "2,2"))
    if not close:
        svg.append(text(LEFTS[1] + PANEL_W / 2, TOPS[0] + PANEL_H / 2, "not run", 12,
                        colour="#888"))
    # The unpaced cases keep a core busy moving bytes; the axis is for the paced ones.
    svg += panel(LEFTS[0], TOPS[1], "CPU share of dwl87-cli, % of one core",
                 "- - target: at most 2 % (paced downloads)", cases, cpu_percent, 0, 4.0,
                 [0, 1, 2, 3, 4], "%.2f", "%.0f", line=CPU_TARGET_PERCENT)
    svg += whole_panel(LEFTS[1], TOPS[1], by)
    svg += verify_panel(LEFTS[0], TOPS[2], by)
    svg += rss_panel(LEFTS[1], TOPS[2], by)
    svg.append(text(WIDTH / 2, HEIGHT - 12,
                    "%s, %s cores, kernel %s. Unpaced cases have no wire time: n/a." %
                    (m["cpu"], m["cores"], m["kernel"]), 11, colour="#555"))
    svg.append("</svg>")
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(svg) + "\n")


if __name__ == "__main__":
    main()
