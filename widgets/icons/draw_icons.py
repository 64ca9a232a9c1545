#!/usr/bin/env python3
"""Draws the icons of our own as 16x16 PNG files beside this script.

Each icon is a pixel map: one character a pixel, "." transparent, the other letters from PALETTE
(colours of the Tango palette, so that our drawings sit well beside the Tango icons).
Run it again after changing a map: python3 widgets/icons/draw_icons.py
"""

import os
import struct
import zlib

PALETTE = {
    "k": (0x2E, 0x34, 0x36),  # outline
    "w": (0xFF, 0xFF, 0xFF),
    "g": (0xD3, 0xD7, 0xCF),  # light grey
    "G": (0x88, 0x8A, 0x85),  # mid grey
    "l": (0x72, 0x9F, 0xCF),  # light blue
    "b": (0x34, 0x65, 0xA4),  # blue
    "B": (0x20, 0x4A, 0x87),  # dark blue
    "e": (0x8A, 0xE2, 0x34),  # light green
    "E": (0x4E, 0x9A, 0x06),  # dark green
    "y": (0xFC, 0xE9, 0x4F),  # yellow
    "Y": (0xC4, 0xA0, 0x00),  # dark yellow
    "o": (0xE9, 0xB9, 0x6E),  # light brown
    "O": (0x8F, 0x59, 0x02),  # brown
    "r": (0xEF, 0x29, 0x29),  # red
    "R": (0xA4, 0x00, 0x00),  # dark red
}

ICONS = {
    # Store message: a green arrow going down into an in-tray.
    "mailget16": [
        "......EEEE......",
        "......EeeE......",
        "......EeeE......",
        "......EeeE......",
        "...EEEEeeEEEE...",
        "....EeeeeeeE....",
        ".....EeeeeE.....",
        "OOO...EeeE...OOO",
        "OoO....EE....OoO",
        "OoO..........OoO",
        "OoOOOOO..OOOOOoO",
        "OoooooOOOOooooO.",
        "OooooooooooooooO",
        "OooooooooooooooO",
        "OOOOOOOOOOOOOOOO",
        "................",
    ],
    # Send (real) outgoing SMS, a test tool: a small hammer crossed with a blue wrench.
    "testsend16": [
        "................",
        "..kkkkk.....BB..",
        ".kGggGGk...BlB..",
        ".kGggGGk..BlB.BB",
        "..kkOkk...BllBlB",
        "....Ok...BlllllB",
        "....Ok..BlllBBB.",
        "....Ok.BlllB....",
        "....OkBlllB.....",
        "....OBlllB......",
        "...BBllB........",
        "..BllBOk........",
        ".BllB.Ok........",
        ".BlB..Ok........",
        "..B...kk........",
        "................",
    ],
    # Run service: a window with an hourglass in it.
    "actrun16": [
        "kkkkkkkkkkkkkkkk",
        "kBBBBBBBBBBBBwBk",
        "kkkkkkkkkkkkkkkk",
        "kwwwwwwwwwwwwwwk",
        "kwwwwOOOOOOwwwwk",
        "kwwwwwkyyykwwwwk",
        "kwwwwwkyyykwwwwk",
        "kwwwwwwkykwwwwwk",
        "kwwwwwwwYwwwwwwk",
        "kwwwwwwkgkwwwwwk",
        "kwwwwwkgygkwwwwk",
        "kwwwwwkyyykwwwwk",
        "kwwwwOOOOOOwwwwk",
        "kwwwwwwwwwwwwwwk",
        "kggggggggggggggk",
        "kkkkkkkkkkkkkkkk",
    ],
}


def png(pixels):
    """The PNG file of rows of (r, g, b, a) pixels."""
    height = len(pixels)
    width = len(pixels[0])
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in pixels)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def pixels_of(rows):
    assert len(rows) == 16 and all(len(row) == 16 for row in rows), rows
    return [[(0, 0, 0, 0) if c == "." else PALETTE[c] + (255,) for c in row] for row in rows]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, rows in ICONS.items():
        with open(os.path.join(here, name + ".png"), "wb") as out:
            out.write(png(pixels_of(rows)))


if __name__ == "__main__":
    main()
