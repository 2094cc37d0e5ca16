#!/usr/bin/env python3
"""Draws bench/results.svg from a results.json of bench/bench.py: line efficiency and CPU share
of dwl87-cli per case, each beside its target. Plain SVG written by hand, no packages.

usage: plot.py RESULTS_JSON OUT_SVG
"""

import json
import sys
from xml.sax.saxutils import escape

WIDTH, HEIGHT = 820, 380
PANEL_W, PANEL_H = 320, 220
TOP = 80
LEFTS = (70, 470)
BAR_COLOUR = "#3b6ea5"
TARGET_COLOUR = "#c0392b"


def text(x, y, s, size=12, anchor="middle", weight="normal", colour="#222"):
    return ('<text x="%.1f" y="%.1f" font-size="%d" text-anchor="%s" font-weight="%s" '
            'fill="%s">%s</text>' % (x, y, size, anchor, weight, colour, escape(s)))


def panel(left, title, cases, values, top_value, ticks, fmt, tick_fmt, target, target_label):
    """A bar per case; None draws "n/a", a value above the axis a cut bar with its value.
    values and top_value share the same unit."""
    out = [text(left + PANEL_W / 2, TOP - 40, title, 13, weight="bold")]
    bottom = TOP + PANEL_H
    out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#444"/>' %
               (left, bottom, left + PANEL_W, bottom))
    out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#444"/>' % (left, TOP, left, bottom))
    y_of = lambda v: bottom - PANEL_H * min(v, top_value) / top_value
    for t in ticks:
        y = y_of(t)
        out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#ddd"/>' %
                   (left, y, left + PANEL_W, y))
        out.append(text(left - 6, y + 4, tick_fmt % t, 11, anchor="end"))
    slot = PANEL_W / len(cases)
    bar = slot * 0.55
    for i, (case, v) in enumerate(zip(cases, values)):
        x = left + slot * i + (slot - bar) / 2
        out.append(text(x + bar / 2, bottom + 16, case, 11))
        if v is None:
            out.append(text(x + bar / 2, bottom - 8, "n/a", 11, colour="#888"))
            continue
        y = y_of(v)
        out.append('<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="%s"/>' %
                   (x, y, bar, bottom - y, BAR_COLOUR))
        if v > top_value * 1.05:  # cut: a zigzag across the top of the bar
            out.append('<polyline points="%.1f,%.1f %.1f,%.1f %.1f,%.1f %.1f,%.1f" '
                       'fill="white" stroke="white" stroke-width="3"/>' %
                       (x, y + 14, x + bar / 3, y + 8, x + 2 * bar / 3, y + 14, x + bar, y + 8))
        out.append(text(x + bar / 2, y - 5, fmt % v, 11))
    ty = y_of(target)
    out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="%s" stroke-dasharray="6,4" '
               'stroke-width="1.5"/>' % (left, ty, left + PANEL_W, ty, TARGET_COLOUR))
    out.append(text(left + PANEL_W / 2, TOP - 22, target_label, 11, colour=TARGET_COLOUR))
    return out


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        data = json.load(f)
    results = data["results"]
    cases = [r["case"] for r in results]
    efficiency = [r["efficiency"] for r in results]
    cpu_percent = [r["cpu_share"] * 100 for r in results]

    m = data["machine"]
    svg = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'font-family="sans-serif">' % (WIDTH, HEIGHT),
           '<rect width="100%" height="100%" fill="white"/>',
           text(WIDTH / 2, 20, "dwl87-cli against phonesim over a pty (%s)" % m["date"], 13),
           ]
    svg += panel(LEFTS[0], "Efficiency: ideal wire time / streaming time", cases, efficiency,
                 1.0, [0, 0.25, 0.5, 0.75, 1.0], "%.4f", "%.2f", 0.99,
                 "- - target: at least 0.99 (paced)")
    # The unpaced cases keep a core busy moving bytes; the axis is for the paced ones.
    svg += panel(LEFTS[1], "CPU share of dwl87-cli, % of one core", cases, cpu_percent, 4.0,
                 [0, 1, 2, 3, 4], "%.2f", "%.0f", 2.0, "- - target: at most 2 % (paced)")
    svg.append(text(WIDTH / 2, HEIGHT - 12,
                    "%s, %s cores, kernel %s. Unpaced cases have no wire time: n/a." %
                    (m["cpu"], m["cores"], m["kernel"]), 11, colour="#555"))
    svg.append("</svg>")
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(svg) + "\n")


if __name__ == "__main__":
    main()
