#!/usr/bin/env python3
"""Writes host.ico (32-bit images of 16 to 256 pixels) from the application's logo.

Usage: make_icon.py LOGO.png OUT.ico   (needs netpbm's pngtopam and pamscale)
"""
import struct
import subprocess
import sys

SIZES = (16, 24, 32, 48, 64, 128, 256)


def scaled_rgba(logo, size):
    pam = subprocess.run(f"pngtopam -alphapam '{logo}' | pamscale -xsize {size} -ysize {size}",
                         shell=True, check=True, capture_output=True).stdout
    header_end = pam.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in pam[:header_end].split(b"\n")[1:-2])
    width, height, depth = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), int(fields[b"DEPTH"])
    if (width, height, depth) != (size, size, 4) or fields[b"MAXVAL"] != b"255":
        raise SystemExit(f"unexpected image from netpbm for {size} px")
    return pam[header_end:]


def dib(rgba, size):
    """A bottom-up BGRA bitmap with its (empty) AND mask, as an icon image holds it."""
    rows = [rgba[y * size * 4:(y + 1) * size * 4] for y in range(size)]
    pixels = bytearray()
    for row in reversed(rows):
        for x in range(size):
            r, g, b, a = row[x * 4:x * 4 + 4]
            pixels += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + mask_row * size, 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask_row * size)


def main():
    logo, out = sys.argv[1], sys.argv[2]
    images = [dib(scaled_rgba(logo, s), s) for s in SIZES]
    offset = 6 + 16 * len(images)
    data = struct.pack("<HHH", 0, 1, len(images))
    for size, image in zip(SIZES, images):
        data += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(out, "wb") as f:
        f.write(data + b"".join(images))


if __name__ == "__main__":
    main()
