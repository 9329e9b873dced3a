#!/usr/bin/env python3
"""The figure seen from outside: an XML parser reads it, its points lie where the results
table puts them through each panel's map, and headless Chromium draws something in every
panel.

    test_svg_figure.py path/to/korvane-basis-figure-tool

Without Chromium the drawing is skipped with a message, and the test reports itself skipped
(exit 77) once the XML checks have passed.
"""
import os
import random
import runpy
import struct
import subprocess
import sys
import tempfile
import types
import xml.etree.ElementTree as ET
import zlib

SVG = "{http://www.w3.org/2000/svg}"
HERE = os.path.dirname(os.path.abspath(__file__))
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


def load_renderer():
    """The functions of scripts/render-svg.py (its name is no module name)."""
    path = os.path.join(HERE, "..", "..", "scripts", "render-svg.py")
    return types.SimpleNamespace(**runpy.run_path(path))


def write_table(path):
    """A results table as the run writes it, with a missing score and a broken row."""
    rng = random.Random(16)
    rows = []
    for k in range(300):
        pc = [rng.gauss(0, 6), rng.gauss(0, 2.5), rng.gauss(0, 1)]
        score = -300 + 4 * pc[0] + rng.gauss(0, 5)
        rows.append(["decoy_%04d.output" % k] + ["%.17g" % v for v in pc] + ["%.17g" % score])
    rows[7][-1] = "nan"          # no score: hollow
    rows[11][1] = "nan"          # no coordinate: not drawn
    with open(path, "w") as f:
        f.write("filename,PC1,PC2,PC3,Score\n")
        for r in rows:
            f.write(",".join(r) + "\n")
    return rows


def panel_map(g):
    return tuple(float(g.get("data-" + k)) for k in ("ax", "bx", "ay", "by"))


def named_circles(g):
    out = {}
    for c in g.iter(SVG + "circle"):
        title = c.find(SVG + "title")
        if title is not None:
            out[title.text.split(":")[0]] = (float(c.get("cx")), float(c.get("cy")))
    return out


def decode_png(path):
    """Width, height and rows of RGB(A) pixels of an 8-bit PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    assert depth == 8 and colour in (2, 6), "PNG of depth %d, colour type %d" % (depth, colour)
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xff
            elif kind == 2:
                line[i] = (line[i] + b) & 0xff
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xff
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xff
        rows.append(line)
        previous = line
    return width, height, channels, rows


def inked_pixels(png, left, top, right, bottom):
    width, height, channels, rows = png
    inked = 0
    for y in range(max(0, top), min(height, bottom)):
        line = rows[y]
        for x in range(max(0, left), min(width, right)):
            px = line[x * channels:x * channels + 3]
            if min(px) < 235:
                inked += 1
    return inked


def main(tool):
    with tempfile.TemporaryDirectory(prefix="korvane-svg-") as d:
        subprocess.run([tool, "basis", d], check=True)
        table = os.path.join(d, "PCA_Projection_Results.csv")
        rows = write_table(table)
        svg = os.path.join(d, "figure.svg")
        r = subprocess.run([tool, "figure", table, svg, os.path.join(d, "basis.npz")])
        check(r.returncode == 0, "the figure is written")

        root = ET.parse(svg).getroot()  # raises on a file that is not well-formed
        check(root.tag == SVG + "svg", "root element is <svg>")
        title = root.find(SVG + "title")
        check(title is not None and "300 structures" in title.text, "title counts structures")
        panels = {g.get("id"): g for g in root.iter(SVG + "g") if g.get("class") == "panel"}
        check(sorted(panels) == ["projection", "score", "scree"], "three panels")

        ax, bx, ay, by = panel_map(panels["projection"])
        circles = named_circles(panels["projection"])
        check(len(circles) == 299, "every drawable structure a point (%d)" % len(circles))
        check(rows[11][0] not in circles, "the structure without PC1 is not drawn")
        for k in (0, 7, 42, 150, 299):
            name, pc1, pc2 = rows[k][0], float(rows[k][1]), float(rows[k][2])
            cx, cy = circles[name]
            check(abs(cx - (ax + bx * pc1)) < 0.06 and abs(cy - (ay + by * pc2)) < 0.06,
                  "%s at (%g, %g) for PC (%g, %g)" % (name, cx, cy, pc1, pc2))
        hollow = [g for g in panels["projection"].iter(SVG + "g")
                  if "unscored" in (g.get("class") or "")]
        check(len(hollow) == 1 and named_circles(hollow[0]).keys() == {rows[7][0]},
              "the structure without a score is hollow")

        ax, bx, ay, by = panel_map(panels["score"])
        on_score = named_circles(panels["score"])
        check(len(on_score) == 298, "every scored structure against its score")
        for k in (3, 99, 250):
            cx, cy = on_score[rows[k][0]]
            check(abs(cx - (ax + bx * float(rows[k][1]))) < 0.06
                  and abs(cy - (ay + by * float(rows[k][4]))) < 0.06, "score point " + rows[k][0])

        shares = [float(b.get("data-share")) for b in panels["scree"].iter(SVG + "rect")
                  if b.get("data-share")]
        check(len(shares) == 7 and abs(sum(shares) - 100.0) < 1e-9,
              "scree shares of 7 singular values add up to 100 %%: %s" % shares)
        check(shares == sorted(shares, reverse=True), "shares fall with the component")

        renderer = load_renderer()
        if not renderer.find_chromium():
            print("SKIPPED: drawing the figure: chromium not found (Debian: chromium); "
                  "the XML checks ran")
            return report() if failures else 77
        png_path = os.path.join(d, "figure.png")
        seconds = renderer.render(svg, png_path)
        print("Chromium drew the figure in %.2f s" % seconds)
        png = decode_png(png_path)
        check(png[0] == 1560 and png[1] == 560, "PNG of the figure's size: %dx%d" % png[:2])
        for name, left in (("projection", 80), ("score", 640), ("scree", 1120)):
            inked = inked_pixels(png, left + 3, 93, left + 377, 467)
            check(inked > 200, "panel %s holds drawn pixels (%d)" % (name, inked))
        check(inked_pixels(png, 0, 0, 1560, 8) == 0, "the margin above the title is blank")
    return report()


def report():
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
