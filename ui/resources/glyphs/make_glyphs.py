#!/usr/bin/env python3
"""Writes the transport button glyphs PLAY.bmp, PAUSE.bmp and STOP.bmp next to this script.

Each is an uncompressed 1-bit BMP with the palette black (index 0), white (index 1): a black
picture on a white background. Run it again after changing a shape and commit the files.
"""
import os
import struct


def play(x, y):
    k = y - 2
    return 0 <= k <= 10 and 5 <= x <= 5 + min(k, 10 - k)


def pause(x, y):
    return 2 <= y <= 12 and (2 <= x <= 4 or 10 <= x <= 12)


def stop(x, y):
    return 2 <= y <= 12 and 2 <= x <= 12


GLYPHS = {"PLAY": (15, 16, play), "PAUSE": (15, 15, pause), "STOP": (15, 15, stop)}


def bmp(width, height, is_black):
    stride = ((width + 31) // 32) * 4
    rows = []
    for y in reversed(range(height)):  # BMP rows run bottom-up
        bits = bytearray(stride)
        for x in range(width):
            if not is_black(x, y):
                bits[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(bits))
    pixels = b"".join(rows)
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, len(pixels), 3780, 3780, 2, 2)
    return header + info + palette + pixels


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for name, (w, h, shape) in GLYPHS.items():
        with open(os.path.join(here, name + ".bmp"), "wb") as f:
            f.write(bmp(w, h, shape))
