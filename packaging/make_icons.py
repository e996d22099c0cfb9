#!/usr/bin/python3
"""Draws the programs' icon, a small strip chart like the viewer's window: a black panel, its
grid of four bands, three traces (engine speed in red through a pull, air/fuel ratio in lime,
throttle in yellow) and the white cursor line. The same shapes go to velko.svg and, drawn four
times larger and scaled down, to velko-48.png and velko-128.png.

usage: make_icons.py FOLDER
"""
import os
import sys

from PIL import Image, ImageDraw

SIZE = 128  # the SVG's own units; the PNGs scale from them

PANEL = (4, 4, 124, 124)
PANEL_RADIUS = 14
BAND_LINES = [34, 64, 94]  # between the four bands
TRACES = [
    ("#ff0000", [(12, 100), (30, 98), (42, 96), (52, 70), (60, 40), (66, 24), (72, 30),
                 (80, 88), (96, 84), (116, 80)]),
    ("#00ff00", [(12, 60), (24, 52), (36, 66), (48, 56), (60, 62), (72, 50), (84, 58),
                 (96, 54), (108, 62), (116, 56)]),
    ("#ffff00", [(12, 112), (46, 112), (52, 86), (66, 86), (72, 112), (116, 112)]),
]
CURSOR_X = 88
TRACE_WIDTH = 5
GRID_WIDTH = 2
CURSOR_WIDTH = 3


def svg_text():
    parts = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
        % (SIZE, SIZE, SIZE, SIZE),
        '  <rect x="%d" y="%d" width="%d" height="%d" rx="%d" fill="#000000" stroke="#808080"'
        ' stroke-width="%d"/>'
        % (PANEL[0], PANEL[1], PANEL[2] - PANEL[0], PANEL[3] - PANEL[1], PANEL_RADIUS,
           GRID_WIDTH),
    ]
    for y in BAND_LINES:
        parts.append('  <line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#808080" stroke-width="%d"/>'
                     % (PANEL[0] + 4, y, PANEL[2] - 4, y, GRID_WIDTH))
    for colour, points in TRACES:
        parts.append('  <polyline points="%s" fill="none" stroke="%s" stroke-width="%d"'
                     ' stroke-linejoin="round" stroke-linecap="round"/>'
                     % (" ".join("%d,%d" % p for p in points), colour, TRACE_WIDTH))
    parts.append('  <line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#ffffff" stroke-width="%d"/>'
                 % (CURSOR_X, PANEL[1] + 6, CURSOR_X, PANEL[3] - 6, CURSOR_WIDTH))
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def png_image(pixels):
    scale = 4 * pixels / SIZE
    big = Image.new("RGBA", (4 * pixels, 4 * pixels), (0, 0, 0, 0))
    draw = ImageDraw.Draw(big)

    def at(x, y):
        return (x * scale, y * scale)

    draw.rounded_rectangle([at(PANEL[0], PANEL[1]), at(PANEL[2], PANEL[3])],
                           radius=PANEL_RADIUS * scale, fill="#000000", outline="#808080",
                           width=round(GRID_WIDTH * scale))
    for y in BAND_LINES:
        draw.line([at(PANEL[0] + 4, y), at(PANEL[2] - 4, y)], fill="#808080",
                  width=round(GRID_WIDTH * scale))
    for colour, points in TRACES:
        width = round(TRACE_WIDTH * scale)
        draw.line([at(*p) for p in points], fill=colour, width=width, joint="curve")
        for p in (points[0], points[-1]):  # round caps, as the SVG's
            x, y = at(*p)
            draw.ellipse([x - width / 2, y - width / 2, x + width / 2, y + width / 2], fill=colour)
    draw.line([at(CURSOR_X, PANEL[1] + 6), at(CURSOR_X, PANEL[3] - 6)], fill="#ffffff",
              width=round(CURSOR_WIDTH * scale))
    return big.resize((pixels, pixels), Image.LANCZOS)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    folder = sys.argv[1]
    with open(os.path.join(folder, "velko.svg"), "w", encoding="ascii") as out:
        out.write(svg_text())
    for pixels in (48, 128):
        png_image(pixels).save(os.path.join(folder, "velko-%d.png" % pixels), optimize=True)


if __name__ == "__main__":
    main()
