#!/usr/bin/env python3
"""Renders an SVG file to a PNG of the SVG's own size with headless Chromium.

    scripts/render-svg.py figure.svg figure.png

Used for the README's figure and by the figure's tests. Needs Debian's `chromium`
(or CHROMIUM=/path/to/chromium). Exit status 0 when the PNG was written.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time


def find_chromium():
    for candidate in (os.environ.get("CHROMIUM"), "/usr/bin/chromium",
                      shutil.which("chromium"), shutil.which("chromium-browser")):
        if candidate and os.path.exists(candidate):
            return candidate
    return None


def svg_size(svg_path):
    """The width and height attributes of the root element, in pixels."""
    with open(svg_path, "rb") as f:
        head = f.read(4096).decode("utf-8", "replace")
    root = re.search(r"<svg\b[^>]*>", head)
    if not root:
        raise ValueError(svg_path + ": no <svg> element at its start")
    size = []
    for name in ("width", "height"):
        m = re.search(r'\b%s="([0-9.]+)' % name, root.group(0))
        size.append(int(round(float(m.group(1)))) if m else 800)
    return size


def render(svg_path, png_path, chromium=None, timeout=180):
    """Renders `svg_path` to `png_path`; returns the seconds Chromium took."""
    chromium = chromium or find_chromium()
    if not chromium:
        raise FileNotFoundError("chromium not found (Debian: apt-get install chromium)")
    width, height = svg_size(svg_path)
    png_path = os.path.abspath(png_path)
    if os.path.exists(png_path):
        os.remove(png_path)
    with tempfile.TemporaryDirectory(prefix="korvane-chromium-") as profile:
        command = [chromium, "--headless", "--disable-gpu", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", "--hide-scrollbars", "--force-device-scale-factor=1",
                   "--user-data-dir=" + profile, "--window-size=%d,%d" % (width, height),
                   "--screenshot=" + png_path]
        # Chromium's sandbox does not run as root.
        if os.geteuid() == 0:
            command.append("--no-sandbox")
        command.append("file://" + os.path.abspath(svg_path))
        start = time.monotonic()
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout)
        seconds = time.monotonic() - start
    if not os.path.exists(png_path):
        raise RuntimeError("chromium wrote no PNG (exit status %d): %s" %
                           (done.returncode, done.stderr.decode("utf-8", "replace")[-2000:]))
    return seconds


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        seconds = render(argv[1], argv[2])
    except (OSError, ValueError, RuntimeError, subprocess.TimeoutExpired) as e:
        print("render-svg: %s" % e, file=sys.stderr)
        return 1
    print("%s: rendered in %.2f s" % (argv[2], seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
