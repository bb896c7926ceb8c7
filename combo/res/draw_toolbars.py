#!/usr/bin/env python3
"""Draws the composite control's toolbar strips (16 x 16 images side by
side; the top-left pixel's colour, magenta, is the transparent one) and
its toolbox picture as PNG files: python3 draw_toolbars.py <folder>."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from pngwrite import write_png  # noqa: E402

KEY = (255, 0, 255)
INK = (48, 48, 48)
BLUE = (20, 90, 200)
LBLUE = (150, 190, 240)
GREEN = (0, 140, 0)
RED = (200, 20, 20)
YELLOW = (245, 205, 60)
WHITE = (255, 255, 255)
GREY = (150, 150, 150)
LGREY = (215, 215, 215)


class Icon:
    def __init__(self):
        self.px = [[KEY] * 16 for _ in range(16)]

    def dot(self, x, y, c):
        if 0 <= x < 16 and 0 <= y < 16:
            self.px[y][x] = c

    def fill(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.dot(x, y0, c)
            self.dot(x, y1, c)
        for y in range(y0, y1 + 1):
            self.dot(x0, y, c)
            self.dot(x1, y, c)

    def line(self, x0, y0, x1, y1, c):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.dot(x0, y0, c)
            if x0 == x1 and y0 == y1:
                break
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def arrow(self, up, c):
        # A thick arrow pointing up or down.
        for i in range(7):
            y = 2 + i if up else 13 - i
            self.fill(7 - i, y, 8 + i, y, c)
        for y in range(9, 14) if up else range(2, 7):
            self.fill(5, y, 10, y, c)
        # outline of the head
        tip = 1 if up else 14
        self.dot(7, tip, INK)
        self.dot(8, tip, INK)

    def cross(self, cx, cy, r, c):
        for d in range(-r, r + 1):
            self.dot(cx + d, cy + d, c)
            self.dot(cx + d + 1, cy + d, c)
            self.dot(cx + d, cy - d, c)
            self.dot(cx + d + 1, cy - d, c)

    def plus(self, cx, cy, r, c):
        self.fill(cx - r, cy - 1, cx + r, cy, c)
        self.fill(cx - 1, cy - r, cx, cy + r, c)

    def table(self, x0, y0, x1, y1):
        self.fill(x0, y0, x1, y1, WHITE)
        self.fill(x0, y0, x1, y0 + 2, BLUE)
        self.frame(x0, y0, x1, y1, INK)
        for y in range(y0 + 5, y1, 3):
            self.line(x0 + 1, y, x1 - 1, y, GREY)
        self.line((x0 + x1) // 2, y0 + 3, (x0 + x1) // 2, y1 - 1, GREY)

    def funnel(self, c):
        for i in range(5):
            self.fill(1 + i, 2 + i, 12 - i, 2 + i, c)
        self.fill(5, 7, 8, 12, c)
        self.line(1, 2, 12, 2, INK)
        self.line(1, 2, 5, 6, INK)
        self.line(12, 2, 8, 6, INK)
        self.frame(5, 7, 8, 12, INK)


def collapse_all():
    i = Icon()
    i.frame(1, 1, 7, 7, INK)
    i.fill(2, 2, 6, 6, WHITE)
    i.line(3, 4, 5, 4, INK)
    i.line(4, 8, 4, 13, GREY)
    i.line(4, 13, 9, 13, GREY)
    i.line(4, 10, 9, 10, GREY)
    i.fill(10, 9, 14, 11, BLUE)
    i.fill(10, 12, 14, 14, BLUE)
    return i


def show_table():
    i = Icon()
    i.table(1, 2, 14, 13)
    return i


def blank_query():
    i = Icon()
    i.fill(3, 1, 12, 14, WHITE)
    i.frame(3, 1, 12, 14, INK)
    i.line(10, 1, 12, 3, INK)
    i.fill(10, 1, 11, 2, LGREY)
    return i


def move(up):
    i = Icon()
    i.arrow(up, BLUE)
    return i


def deselect():
    i = Icon()
    i.table(1, 1, 11, 11)
    i.cross(10, 11, 3, RED)
    return i


def clear_sort():
    i = Icon()
    # "A" over "Z" with a red stroke
    i.line(2, 7, 4, 1, INK)
    i.line(4, 1, 6, 7, INK)
    i.line(3, 5, 5, 5, INK)
    i.line(2, 9, 6, 9, INK)
    i.line(6, 9, 2, 14, INK)
    i.line(2, 14, 6, 14, INK)
    i.fill(10, 2, 11, 10, BLUE)
    for k in range(3):
        i.fill(9 - k, 10 + k, 12 + k, 10 + k, BLUE)
    i.line(1, 15, 15, 1, RED)
    i.line(1, 14, 14, 1, RED)
    return i


def add_condition():
    i = Icon()
    i.funnel(YELLOW)
    i.plus(12, 12, 3, GREEN)
    return i


def clear_selection():
    i = Icon()
    for y in (2, 6, 10):
        i.fill(1, y, 3, y + 2, BLUE)
        i.fill(5, y + 1, 12, y + 1, INK)
    i.cross(11, 11, 3, RED)
    return i


def add_simple():
    i = Icon()
    i.fill(1, 4, 9, 11, WHITE)
    i.frame(1, 4, 9, 11, INK)
    i.line(3, 7, 7, 7, GREY)
    i.line(3, 9, 6, 9, GREY)
    i.plus(12, 8, 3, GREEN)
    return i


def add_complex():
    i = Icon()
    i.frame(1, 1, 8, 6, INK)
    i.fill(2, 2, 7, 5, WHITE)
    i.line(4, 7, 4, 12, GREY)
    i.line(4, 12, 6, 12, GREY)
    i.frame(6, 9, 10, 14, INK)
    i.fill(7, 10, 9, 13, WHITE)
    i.plus(12, 4, 3, GREEN)
    return i


def delete():
    i = Icon()
    i.cross(7, 7, 5, RED)
    return i


def change_type():
    i = Icon()
    # two arrows, one to the right over one to the left
    i.fill(2, 4, 11, 5, BLUE)
    for k in range(4):
        i.fill(11 + k - 3, 1 + k, 11 + k - 3, 8 - k, BLUE)
    i.fill(4, 10, 13, 11, GREEN)
    for k in range(4):
        i.fill(4 - k + 3, 7 + k, 4 - k + 3, 14 - k, GREEN)
    return i


def clear_conditions():
    i = Icon()
    i.funnel(YELLOW)
    i.cross(11, 11, 3, RED)
    return i


def strip(icons):
    rows = []
    for y in range(16):
        row = []
        for icon in icons:
            row.extend(icon.px[y])
        rows.append(row)
    return rows


def toolbox():
    rows = [[KEY] * 16 for _ in range(16)]
    icon = Icon()
    icon.fill(0, 0, 15, 15, LGREY)
    icon.frame(0, 0, 15, 15, INK)
    icon.fill(1, 1, 7, 3, GREY)
    icon.fill(1, 4, 7, 8, WHITE)
    icon.fill(1, 10, 7, 14, WHITE)
    icon.fill(9, 1, 14, 12, WHITE)
    icon.fill(9, 13, 14, 14, GREY)
    rows = icon.px
    return rows


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    write_png(f"{out}/TBDBTREE.PNG", strip([collapse_all(), show_table(), blank_query()]))
    write_png(f"{out}/TBFIELDLIST.PNG", strip([move(True), move(False), deselect(), clear_sort(), add_condition(),
                                               clear_selection()]))
    write_png(f"{out}/TBFILTERTREE.PNG", strip([move(True), move(False), add_simple(), add_complex(), delete(),
                                                change_type(), clear_conditions()]))
    write_png(f"{out}/COMBO.PNG", toolbox())
