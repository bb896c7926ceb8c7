#!/usr/bin/env python3
"""Draws the Schema control's design-time picture (bitmap 100): a small
database drum beside a table grid, 32 x 32 pixels, written as PNG.

    draw_schema_bitmap.py core/res/SCHEMA.PNG
"""
import sys

from pngwrite import write_png

W = H = 32
BG = (192, 192, 192)       # grey ground, like a toolbox picture
DRUM = (0, 96, 160)        # the database drum
DRUM_TOP = (80, 160, 220)
GRID = (0, 0, 0)
CELL = (255, 255, 255)
HEAD = (255, 224, 96)      # the table's header row


def picture():
    px = [[BG for _ in range(W)] for _ in range(H)]

    def put(x, y, c):
        if 0 <= x < W and 0 <= y < H:
            px[y][x] = c

    # Drum: body from (2, 5) to (15, 26), elliptic top and bottom.
    for y in range(6, 26):
        for x in range(2, 16):
            put(x, y, DRUM)
    for x in range(2, 16):
        dx = (x - 8.5) / 7.0
        h = int(round(3 * (1 - dx * dx) ** 0.5)) if abs(dx) <= 1 else 0
        for y in range(6 - h, 6 + h + 1):
            put(x, y, DRUM_TOP)
        for y in range(26, 26 + h):
            put(x, y, DRUM)
    # Two rings on the drum.
    for ring in (13, 19):
        for x in range(2, 16):
            dx = (x - 8.5) / 7.0
            h = int(round(3 * (1 - dx * dx) ** 0.5)) if abs(dx) <= 1 else 0
            put(x, ring + h, DRUM_TOP)

    # Table grid: from (14, 9) to (30, 28), three columns, four rows.
    x0, y0, x1, y1 = 14, 9, 30, 28
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            put(x, y, HEAD if y < y0 + 5 else CELL)
    for x in range(x0, x1 + 1):
        for y in (y0, y0 + 5, y0 + 10, y0 + 15, y1):
            put(x, y, GRID)
    for y in range(y0, y1 + 1):
        for x in (x0, x0 + 5, x0 + 11, x1):
            put(x, y, GRID)
    return px


if __name__ == "__main__":
    write_png(sys.argv[1], picture())
