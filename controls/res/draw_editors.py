#!/usr/bin/env python3
"""Draws the toolbox pictures of the three in-place editors (16 x 15, on
the toolbox grey): a text field with a caret (EDITSTRING.PNG), a date
field with its calendar button (EDITDATE.PNG) and a drop-down box with a
tick (EDITBOOL.PNG): python3 draw_editors.py <folder>."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from pngwrite import write_png  # noqa: E402

W, H = 16, 15
BACK = (0xC0, 0xC0, 0xC0)
INK = (0x21, 0x21, 0x21)
WHITE = (0xFF, 0xFF, 0xFF)
SHADOW = (0x80, 0x80, 0x80)
BLUE = (0x00, 0x54, 0x99)
RED = (0xC8, 0x14, 0x14)


def blank():
    return [[BACK] * W for _ in range(H)]


def fill(px, x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            px[y][x] = c


def field(px, x0, y0, x1, y1):
    # A sunken white field.
    fill(px, x0, y0, x1, y1, WHITE)
    fill(px, x0, y0, x1, y0, SHADOW)
    fill(px, x0, y0, x0, y1, SHADOW)
    fill(px, x0 + 1, y0 + 1, x1, y0 + 1, INK)
    fill(px, x0 + 1, y0 + 1, x0 + 1, y1, INK)
    fill(px, x0, y1 + 1, x1 + 1, y1 + 1, WHITE)
    fill(px, x1 + 1, y0, x1 + 1, y1 + 1, WHITE)


def string_editor():
    px = blank()
    field(px, 0, 3, 14, 11)
    # "ab" as strokes, then the caret.
    fill(px, 3, 6, 4, 6, BLUE)
    fill(px, 3, 8, 5, 8, BLUE)
    fill(px, 5, 6, 5, 9, BLUE)
    fill(px, 3, 9, 4, 9, BLUE)
    fill(px, 7, 5, 7, 9, BLUE)
    fill(px, 8, 7, 9, 7, BLUE)
    fill(px, 8, 9, 9, 9, BLUE)
    fill(px, 10, 8, 10, 8, BLUE)
    fill(px, 11, 4, 11, 10, INK)
    return px


def date_editor():
    px = blank()
    field(px, 0, 3, 14, 11)
    # A small calendar page: red top, grid of days.
    fill(px, 3, 5, 11, 6, RED)
    fill(px, 3, 7, 11, 10, WHITE)
    for x in range(3, 12, 2):
        for y in (8, 10):
            px[y][x] = BLUE
    fill(px, 3, 5, 3, 10, INK)
    fill(px, 11, 5, 11, 10, INK)
    fill(px, 3, 10, 11, 10, INK)
    return px


def bool_editor():
    px = blank()
    field(px, 0, 3, 14, 11)
    # A tick in the field.
    for x, y in [(3, 7), (4, 8), (5, 9), (6, 8), (7, 7), (8, 6)]:
        px[y][x] = INK
        px[y - 1][x] = INK
    # The drop-down button at the right, with its arrow.
    fill(px, 10, 5, 13, 10, BACK)
    fill(px, 10, 5, 13, 5, WHITE)
    fill(px, 10, 5, 10, 10, WHITE)
    fill(px, 10, 10, 13, 10, SHADOW)
    fill(px, 13, 5, 13, 10, SHADOW)
    fill(px, 11, 7, 12, 7, INK)
    fill(px, 11, 8, 12, 8, INK)
    return px


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    write_png(f"{folder}/EDITSTRING.PNG", string_editor())
    write_png(f"{folder}/EDITDATE.PNG", date_editor())
    write_png(f"{folder}/EDITBOOL.PNG", bool_editor())
    return 0


if __name__ == "__main__":
    sys.exit(main())
