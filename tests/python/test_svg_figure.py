#!/usr/bin/env python3
"""The figure seen from outside: an XML parser reads it, its points lie where the results
table puts them through each panel's map, the scree legend stays clear of the running total,
a table without scores gets a histogram of PC1, the ensemble, k-means groups and the named
best structures are drawn when given, a loadings table adds a row with its panel of the
shares along the residues, and headless Chromium draws something in every panel of each of
these figures.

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


def write_unscored_table(path, rows):
    """The same table without its Score column."""
    with open(path, "w") as f:
        f.write("filename,PC1,PC2,PC3\n")
        for r in rows:
            f.write(",".join(r[:4]) + "\n")


def polyline(element):
    return [tuple(float(v) for v in p.split(",")) for p in element.get("points").split()]


def legend_clear_of_running_total(scree):
    """The legend's box lies below the frame (y(0) of the map) and no point of the running
    total's segments, traced at a thousandth of each, falls in it."""
    ax, bx, ay, by = panel_map(scree)
    legend = [g for g in scree.iter(SVG + "g") if g.get("class") == "legend"]
    if len(legend) != 1:
        return False
    box = legend[0].find(SVG + "rect")
    x0, y0 = float(box.get("x")), float(box.get("y"))
    x1, y1 = x0 + float(box.get("width")), y0 + float(box.get("height"))
    line = [e for e in scree.iter(SVG + "polyline") if e.get("class") == "running"]
    points = polyline(line[0])
    if y0 <= ay or y1 > 560:
        return False
    for (xa, ya), (xb, yb) in zip(points, points[1:] + points[-1:]):
        for step in range(1001):
            t = step / 1000.0
            px, py = xa + t * (xb - xa), ya + t * (yb - ya)
            if x0 <= px <= x1 and y0 <= py <= y1:
                return False
    return True


def check_drawn(renderer, svg, png_path, panels, loadings=False):
    """Chromium draws the figure, with ink in every panel's frame (and in the loadings
    panel's, the row below the others)."""
    seconds = renderer.render(svg, png_path)
    print("Chromium drew %s in %.2f s" % (os.path.basename(svg), seconds))
    png = decode_png(png_path)
    height = 1000 if loadings else 560
    check(png[0] == 1560 and png[1] == height, "PNG of the figure's size: %dx%d" % png[:2])
    for name, left in zip(panels, (80, 640, 1120)):
        inked = inked_pixels(png, left + 3, 93, left + 377, 467)
        check(inked > 200, "%s: panel %s holds drawn pixels (%d)"
              % (os.path.basename(svg), name, inked))
    if loadings:
        inked = inked_pixels(png, 83, 603, 1497, 897)
        check(inked > 1000, "%s: the loadings panel holds drawn pixels (%d)"
              % (os.path.basename(svg), inked))
    check(inked_pixels(png, 0, 0, 1560, 8) == 0, "the margin above the title is blank")


def write_loadings(path):
    """A loadings table as the run writes it: two chains, four components, the RMSF last."""
    rng = random.Random(5)
    rows = [("A", n) for n in range(3, 83)] + [("B", n) for n in range(1, 41)]
    shares = [[rng.random() for _ in rows] for _ in range(4)]
    shares = [[v / sum(pc) for v in pc] for pc in shares]
    with open(path, "w") as f:
        f.write("chain,residue,resname,PC1,PC2,PC3,PC4,RMSF\n")
        for i, (chain, number) in enumerate(rows):
            f.write("%s,%d,ALA,%s,0.5\n"
                    % (chain, number, ",".join("%.17g" % pc[i] for pc in shares)))
    return rows, shares


def check_loadings(svg, rows, shares):
    """The loadings panel below the others: PC1 to PC3 as lines through its map, a dashed
    line between the chains, residue numbers apart and the legend clear of the lines."""
    root = ET.parse(svg).getroot()
    check(root.get("height") == "1000", "the loadings row makes the figure 1000 high")
    panels = {g.get("id"): g for g in root.iter(SVG + "g") if g.get("class") == "panel"}
    check(sorted(panels) == ["loadings", "projection", "score", "scree"],
          "four panels with the loadings: %s" % sorted(panels))
    g = panels["loadings"]
    ax, bx, ay, by = panel_map(g)
    lines = [e for e in g.iter(SVG + "polyline") if e.get("class") == "loading"]
    check([e.get("data-component") for e in lines] == ["1", "2", "3"], "PC1 to PC3 drawn")
    check(len({e.get("stroke") for e in lines}) == 3, "in three colours")
    for k, e in enumerate(lines):
        points = polyline(e)
        check(len(points) == len(rows), "PC%d: one point per residue" % (k + 1))
        check(all(abs(x - (ax + bx * i)) < 0.06 and abs(y - (ay + by * shares[k][i])) < 0.06
                  for i, (x, y) in enumerate(points)), "PC%d: points at their shares" % (k + 1))
    dashed = [e for e in g.iter(SVG + "line") if e.get("stroke-dasharray")]
    check(len(dashed) == 1 and abs(float(dashed[0].get("x1")) - (ax + bx * 79.5)) < 0.06,
          "one dashed line between the chains")
    texts = [t.text for t in g.iter(SVG + "text")]
    check("chain A" in texts and "chain B" in texts, "both chains named")
    ticks = [t for r in g.iter(SVG + "g") if r.get("class") == "residues"
             for t in r.iter(SVG + "text")]
    xs = [float(t.get("x")) for t in ticks]
    check(len(ticks) >= 10 and all(b - a >= 35.9 for a, b in zip(xs, xs[1:])),
          "residue numbers apart: %s" % xs)
    for t in ticks:
        i = round((float(t.get("x")) - ax) / bx)
        check(t.text == str(rows[i][1]), "residue number %s under its residue" % t.text)
    legend = [e for e in g.iter(SVG + "g") if e.get("class") == "legend"]
    box = legend[0].find(SVG + "rect")
    x0, y0 = float(box.get("x")), float(box.get("y"))
    x1, y1 = x0 + float(box.get("width")), y0 + float(box.get("height"))
    check(y0 > ay and y1 <= 1000, "the legend below the frame, inside the picture")
    clear = True
    for e in lines:
        points = polyline(e)
        for (xa, ya), (xb, yb) in zip(points, points[1:]):
            for step in range(101):
                t = step / 100.0
                px, py = xa + t * (xb - xa), ya + t * (yb - ya)
                clear = clear and not (x0 <= px <= x1 and y0 <= py <= y1)
    check(clear, "no line crosses the loadings legend")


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
        check(legend_clear_of_running_total(panels["scree"]),
              "the scree legend is below the frame, clear of the running total")
        for layer in ("ensemble", "group", "labels"):
            check(not [g for g in root.iter(SVG + "g") if g.get("class") == layer],
                  "no %s layer without its data" % layer)

        # Without scores: the middle panel is the distribution of PC1, every drawable
        # structure counted once, its bars where the map puts their bins.
        unscored_table = os.path.join(d, "unscored.csv")
        write_unscored_table(unscored_table, rows)
        unscored_svg = os.path.join(d, "unscored.svg")
        r = subprocess.run([tool, "figure", unscored_table, unscored_svg,
                            os.path.join(d, "basis.npz")])
        check(r.returncode == 0, "the figure without scores is written")
        unscored = {g.get("id"): g for g in ET.parse(unscored_svg).getroot().iter(SVG + "g")
                    if g.get("class") == "panel"}
        check(sorted(unscored) == ["distribution", "projection", "scree"],
              "without scores the middle panel is the distribution: %s" % sorted(unscored))
        ax, bx, ay, by = panel_map(unscored["distribution"])
        bars = [b for b in unscored["distribution"].iter(SVG + "rect") if b.get("data-count")]
        check(sum(int(b.get("data-count")) for b in bars) == 299,
              "the histogram counts the 299 drawable structures")
        pc1 = [float(r[1]) for r in rows if r[1] != "nan"]
        for n, b in enumerate(bars):
            # The last bin holds its upper end (the largest value) too.
            lo, hi = float(b.get("data-from")), float(b.get("data-to"))
            last = n + 1 == len(bars)
            inside = sum(1 for v in pc1 if lo <= v and (last or v < hi))
            check(inside == int(b.get("data-count")), "bin [%g, %g) holds its count" % (lo, hi))
            check(abs(float(b.get("x")) - (ax + bx * lo)) < 0.06, "bar at its bin's start")

        # With everything: the basis's structures, four k-means groups, three best named.
        full_svg = os.path.join(d, "full.svg")
        r = subprocess.run([tool, "figure", table, full_svg, os.path.join(d, "basis.npz"),
                            "all"])
        check(r.returncode == 0, "the figure with the ensemble and groups is written")
        full = {g.get("id"): g for g in ET.parse(full_svg).getroot().iter(SVG + "g")
                if g.get("class") == "panel"}
        projection = full["projection"]
        kinds = [g.get("class") for g in projection.iter(SVG + "g")]
        check(kinds.count("ensemble") == 1, "one ensemble layer")
        check(kinds.count("group") == 4, "four group outlines (%d)" % kinds.count("group"))
        check(kinds.index("ensemble") < kinds.index("group") < kinds.index("points"),
              "the ensemble under the outlines under the points")
        labels = {t.text for t in projection.iter(SVG + "text") if t.get("class") == "label"}
        scored = sorted((float(r[4]), k) for k, r in enumerate(rows)
                        if r[4] != "nan" and r[1] != "nan")
        best = {rows[k][0] for _, k in scored[:3]}
        check(best <= labels, "the three best scores are named: %s in %s" % (best, labels))
        check(3 <= len(labels) <= 7, "the best three and at most one per group named")

        # With a loadings table: its panel in a row below the others.
        loadings_table = os.path.join(d, "PCA_Loadings.csv")
        loading_rows, shares = write_loadings(loadings_table)
        loadings_svg = os.path.join(d, "loadings.svg")
        r = subprocess.run([tool, "figure", table, loadings_svg, os.path.join(d, "basis.npz"),
                            "loadings", loadings_table])
        check(r.returncode == 0, "the figure with the loadings is written")
        check_loadings(loadings_svg, loading_rows, shares)
        check(not [g for g in ET.parse(svg).getroot().iter(SVG + "g")
                   if g.get("id") == "loadings"], "no loadings panel without a loadings table")

        renderer = load_renderer()
        if not renderer.find_chromium():
            print("SKIPPED: drawing the figure: chromium not found (Debian: chromium); "
                  "the XML checks ran")
            return report() if failures else 77
        check_drawn(renderer, svg, os.path.join(d, "figure.png"),
                    ("projection", "score", "scree"))
        check_drawn(renderer, unscored_svg, os.path.join(d, "unscored.png"),
                    ("projection", "distribution", "scree"))
        check_drawn(renderer, full_svg, os.path.join(d, "full.png"),
                    ("projection", "score", "scree"))
        check_drawn(renderer, loadings_svg, os.path.join(d, "loadings.png"),
                    ("projection", "score", "scree"), loadings=True)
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
