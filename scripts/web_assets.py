#!/usr/bin/env python3
"""Packs the web build's resources: the game's assets with the fonts cut down to the
characters the game draws (python3-fonttools) and the JSON without its layout, and, once
the page is linked, the site's icons and the service worker's file list.

  web_assets.py assets SRC_ASSETS OUT_DIR     fonts subset, JSON compacted, others copied
  web_assets.py site SITE_DIR                 icons and sw-files.js next to index.html
"""
import hashlib
import json
import os
import shutil
import struct
import sys
import zlib

# Everything the game's texts use: printable ASCII, Latin-1 (prices, names), and the
# few typographic marks and arrows of the menus.
CHARACTERS = "U+0020-007E,U+00A0-00FF,U+2013-2014,U+2018-201D,U+2022,U+2026,U+2190-2193,U+25B2-25BC,U+00D7"


def pack_assets(src, out):
    from fontTools import subset

    if os.path.isdir(out):
        shutil.rmtree(out)
    for root, _dirs, files in os.walk(src):
        rel = os.path.relpath(root, src)
        os.makedirs(os.path.join(out, rel), exist_ok=True)
        for name in files:
            s = os.path.join(root, name)
            d = os.path.join(out, rel, name)
            if name.endswith(".ttf"):
                # Only the tables stb_truetype reads (outlines, metrics, the character map and
                # the kerning in GPOS), the copyright and names kept.
                subset.main([s, "--output-file=" + d, "--unicodes=" + CHARACTERS, "--layout-features=kern",
                             "--no-hinting", "--desubroutinize", "--name-IDs=0,1,2,3,4,5,6",
                             "--drop-tables+=GSUB,GDEF,MATH,gasp", "--no-glyph-names"])
            elif name.endswith(".json"):
                write_compact_json(s, d)
            else:
                shutil.copyfile(s, d)


def write_compact_json(src, dst):
    # The same document without its layout. Anything unusual (a repeated key, which the
    # game's reader may treat otherwise than Python's, or text that is not plain JSON)
    # is copied as it is.
    def no_repeats(pairs):
        keys = [k for k, _ in pairs]
        if len(set(keys)) != len(keys):
            raise ValueError("repeated key")
        return dict(pairs)

    with open(src, encoding="utf-8") as f:
        text = f.read()
    try:
        doc = json.loads(text, object_pairs_hook=no_repeats)
    except ValueError:
        shutil.copyfile(src, dst)
        return
    compact = json.dumps(doc, ensure_ascii=False, separators=(",", ":"), allow_nan=False)
    with open(dst, "w", encoding="utf-8") as f:
        f.write(compact)


def png(size, pixel):
    # The icons have a few flat colours: a palette of them, packed 1, 2, 4 or 8 bits a
    # pixel, with their alpha in tRNS (a fifth of the size of plain RGBA).
    pixels = [[pixel(x, y, size) for x in range(size)] for y in range(size)]
    palette = sorted({p for row in pixels for p in row})
    if len(palette) > 256:
        sys.exit("web_assets.py: an icon with more than 256 colours")
    index = {p: i for i, p in enumerate(palette)}
    depth = next(d for d in (1, 2, 4, 8) if len(palette) <= 1 << d)
    per_byte = 8 // depth
    rows = b""
    for row in pixels:
        packed = bytearray((size + per_byte - 1) // per_byte)
        for x, p in enumerate(row):
            packed[x // per_byte] |= index[p] << (8 - depth * (x % per_byte + 1))
        rows += b"\x00" + bytes(packed)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, depth, 3, 0, 0, 0)) +
            chunk(b"PLTE", b"".join(p[:3] for p in palette)) + chunk(b"tRNS", bytes(p[3] for p in palette)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


ORANGE = (0xF2, 0x6B, 0x2A, 0xFF)
BACKGROUND = (0x10, 0x14, 0x18, 0xFF)
CLEAR = (0, 0, 0, 0)


def crosshair(dx, dy, size, reach):
    # A ring and four bars; `reach` is how far the bars go, as a share of the size.
    r = (dx * dx + dy * dy) ** 0.5
    ring = abs(r - size * reach * 0.73) < size * reach * 0.083
    bar = (abs(dx) < size * reach * 0.06 and size * reach * 0.2 < abs(dy) < size * reach) or \
          (abs(dy) < size * reach * 0.06 and size * reach * 0.2 < abs(dx) < size * reach)
    return ring or bar


def maskable_pixel(x, y, size):
    # Full bleed: the launcher cuts its own shape, and keeps at least the middle 80 %
    # (a circle of 40 % of the size), where the crosshair stays.
    c = size / 2.0
    return bytes(ORANGE if crosshair(x + 0.5 - c, y + 0.5 - c, size, 0.3) else BACKGROUND)


def any_pixel(x, y, size):
    # Shown as it is: a rounded square with clear corners, the crosshair filling it.
    c = size / 2.0
    dx, dy = x + 0.5 - c, y + 0.5 - c
    half, corner = size * 0.47, size * 0.16
    qx, qy = max(abs(dx) - (half - corner), 0.0), max(abs(dy) - (half - corner), 0.0)
    if abs(dx) > half or abs(dy) > half or (qx * qx + qy * qy) ** 0.5 > corner:
        return bytes(CLEAR)
    return bytes(ORANGE if crosshair(dx, dy, size, 0.4) else BACKGROUND)


ICONS = [("icon-%d.png", any_pixel), ("icon-maskable-%d.png", maskable_pixel)]


def pack_site(site):
    for name, pixel in ICONS:
        for size in (192, 512):
            with open(os.path.join(site, name % size), "wb") as f:
                f.write(png(size, pixel))
    # The page learns its build (it names what the page keeps in the browser's cache)
    # from a hash of the game's own files.
    build = hashlib.sha256()
    for name in ("index.js", "index.wasm", "index.data"):
        with open(os.path.join(site, name), "rb") as f:
            build.update(f.read())
    html = os.path.join(site, "index.html")
    with open(html, encoding="utf-8") as f:
        page = f.read()
    with open(html, "w", encoding="utf-8") as f:
        f.write(page.replace("@TARVION_BUILD@", build.hexdigest()[:16]))
    files = ["./", "index.html", "index.js", "index.wasm", "index.data", "manifest.webmanifest"]
    files += [name % size for name, _ in ICONS for size in (192, 512)]
    digest = hashlib.sha256()
    for name in files[1:]:
        with open(os.path.join(site, name), "rb") as f:
            digest.update(f.read())
    with open(os.path.join(site, "sw-files.js"), "w") as f:
        f.write("self.TARVION_VERSION = '%s';\n" % digest.hexdigest()[:16])
        f.write("self.TARVION_FILES = %s;\n" % repr(files).replace("'", '"'))


def main(argv):
    if len(argv) == 4 and argv[1] == "assets":
        pack_assets(argv[2], argv[3])
    elif len(argv) == 3 and argv[1] == "site":
        pack_site(argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
