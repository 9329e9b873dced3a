#!/usr/bin/env python3
"""Structure names that other tools choke on, seen from outside: decoys named with a comma, a
quote, a line break, bytes that are not UTF-8 and a terminal escape sequence are projected;
Python's csv module reads the results table back to the very names, a name without such a
character keeps its bytes as they were, an XML parser reads the figure (the bytes that are not
UTF-8 drawn as U+FFFD), and no control byte of a name reaches the terminal.

    test_names_in_outputs.py path/to/Korvane path/to/example
"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


# The decoys' names as bytes, without ".output.pdb".
NAMES = [b"plain", b"x,y", b'say "hi"', b"two\nlines", b"cr\rhere", b"bad\xff\xfe",
         b"esc\x1b[31mred"]


def main(korvane, example):
    decoy = os.path.join(example, "decoys", sorted(os.listdir(os.path.join(example, "decoys")))[0])
    with tempfile.TemporaryDirectory(prefix="korvane-names-") as d:
        decoys = os.path.join(d, "decoys")
        out = os.path.join(d, "o")
        os.makedirs(decoys)
        os.makedirs(out)
        for name in NAMES:
            shutil.copy(decoy, os.path.join(os.fsencode(decoys), name + b".output.pdb"))
        run = subprocess.run(
            [korvane, "--PCA::files", os.path.join(example, "ensemble"), "--PCA::dim", "3",
             "--protein::start", "26", "--protein::end", "57", "--protein::residues",
             "N, CA, C, O", "--data::dir", decoys, "--output::dir", out, "--plot::file",
             os.path.join(out, "fig.svg")], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        check(run.returncode == 0, "the run succeeds: %r" % run.stderr[-300:])

        # The table: every name back through the csv module, four fields on every row.
        table = os.path.join(out, "PCA_Projection_Results.csv")
        with open(table, newline="", encoding="utf-8", errors="surrogateescape") as f:
            rows = list(csv.reader(f))
        check(rows[0][:4] == ["filename", "PC1", "PC2", "PC3"], "header: %r" % rows[0])
        got = sorted(os.fsencode(r[0]) for r in rows[1:])
        check(got == sorted(n + b".output" for n in NAMES), "names read back: %r" % got)
        check(len(rows) == 1 + len(NAMES) and all(len(r) == 4 for r in rows[1:]),
              "one row of a name and three components per decoy")
        with open(table, "rb") as f:
            raw = f.read()
        check(b"\nplain.output," in raw, "a plain name is written as it is, unquoted")
        check(b'\n"x,y.output",' in raw and b'\n"say ""hi"".output",' in raw,
              "names with a comma or a quote are quoted, quotes doubled")

        # The figure: parsed as XML, the names as its titles, invalid bytes as U+FFFD.
        tree = ET.parse(os.path.join(out, "fig.svg"))
        titles = [t.text or "" for t in tree.iter(SVG + "title")]
        check("bad\ufffd\ufffd.output" in titles, "invalid UTF-8 drawn as U+FFFD: %r" % titles)
        check("x,y.output" in titles and 'say "hi".output' in titles,
              "the other names are titles of the figure")

        # The terminal: no control byte but the line ends, one line per projected decoy.
        for label, stream in (("stdout", run.stdout), ("stderr", run.stderr)):
            check(not any(b < 0x20 and b not in (0x0a, 0x09) or b == 0x7f for b in stream),
                  "no control byte reaches " + label)
        ploted = [l for l in run.stdout.split(b"\n") if l.startswith(b"ploted: ")]
        check(len(ploted) == len(NAMES) and all(l.endswith(b".output.pdb") for l in ploted),
              "one whole ploted line per decoy: %r" % ploted)
        check(any(l.endswith(b"/esc?[31mred.output.pdb") for l in ploted),
              "an escape sequence is shown with ? for its control byte")

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
