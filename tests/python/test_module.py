#!/usr/bin/env python3
"""The Python module korvane against the program: on the bundled example, the module's basis
is the program's basis file (its save byte for byte, its arrays those of the file within
1e-12) and its projections the program's results table (names equal, scores within 1e-12
relative), the skipped decoy reported with the program's reason; a bad file raises the
program's message; the arrays are views of the basis; help shows the parameters; a Python
thread runs while a projection runs.

    test_module.py path/to/Korvane path/to/example

The module is found on PYTHONPATH (the build tree's python/ folder). Exit 77 (skipped)
without NumPy.
"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

try:
    import numpy as np
except ImportError:
    print("SKIPPED: NumPy is not installed for %s (Debian: python3-numpy)" % sys.executable)
    sys.exit(77)

import korvane

KORVANE, EXAMPLE = sys.argv[1], sys.argv[2]
ENSEMBLE = os.path.join(EXAMPLE, "ensemble")
DECOYS = os.path.join(EXAMPLE, "decoys")
CUT = dict(residues="N, CA, C, O", start=26, end=57)
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


def run_program(work, ensemble, extra=()):
    """The program's run of the example's options into `work`: (status, stderr)."""
    args = [KORVANE, "--PCA::files", ensemble, "--PCA::basis", os.path.join(work, "basis.txt"),
            "--PCA::dim", "3", "--protein::start", "26", "--protein::end", "57",
            "--protein::residues", "N, CA, C, O", "--data::dir", DECOYS,
            "--output::dir", work] + list(extra)
    p = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return p.returncode, p.stderr


def close(a, b, relative):
    a, b = np.asarray(a), np.asarray(b)
    if a.shape != b.shape:
        return False
    scale = np.maximum(np.abs(b), 1.0) if relative else 1.0
    return bool(np.all(np.abs(a - b) <= 1e-12 * scale))


with tempfile.TemporaryDirectory() as work:
    status, stderr = run_program(work, ENSEMBLE)
    check(status == 0, "the program's run of the example ends with status 0: %s" % stderr)

    basis = korvane.Basis.compute(ENSEMBLE, threads=2, **CUT)
    saved = os.path.join(work, "module_basis.txt")
    basis.save(saved)
    with open(saved, "rb") as a, open(os.path.join(work, "basis.txt"), "rb") as b:
        check(a.read() == b.read(), "the module's saved basis is the program's basis file")
    program = korvane.Basis.load(os.path.join(work, "basis.txt"))
    for name in ["mean", "axes", "singular_values", "scores", "reference"]:
        check(close(getattr(basis, name), getattr(program, name), False),
              "basis.%s is the basis file's within 1e-12" % name)
    sigma = basis.singular_values
    check(close(basis.variance_explained, sigma ** 2 / np.sum(sigma ** 2), True),
          "variance_explained is the share of each squared singular value")
    check(basis.labels is None, "a basis computed here names no atoms: labels is None")
    check(program.labels is None, "a text basis file names no atoms: labels is None")

    # An archive the program saved names its atoms: one name of each kind per atom.
    npzWork = os.path.join(work, "npz")
    os.makedirs(npzWork)
    p = subprocess.run([KORVANE, "--PCA::files", ENSEMBLE, "--PCA::basis",
                        os.path.join(npzWork, "basis.npz"), "--protein::start", "26",
                        "--protein::end", "57", "--protein::residues", "N, CA, C, O"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    check(p.returncode == 0, "the program saves an .npz basis: %s" % p.stderr)
    labels = korvane.Basis.load(os.path.join(npzWork, "basis.npz")).labels
    check(labels is not None, "an .npz basis of the program names its atoms")
    if labels is not None:
        atoms = basis.mean.shape[0] // 3
        check(all(len(labels[k]) == atoms for k in
                  ["chain", "residue_number", "insertion_code", "residue_name", "atom_name"]),
              "one name of each kind per atom")
        check(list(labels["atom_name"][:4]) == ["C", "CA", "N", "O"],
              "the atoms of a residue in the cut's order: %s" % list(labels["atom_name"][:4]))
        check(int(labels["residue_number"][0]) == 26, "the file's residue numbers")
        check(labels["cut"].get("protein::start") == "26", "the cut's options")

    # The module's npz is the program's npz format: it loads back to the same arrays.
    npz = os.path.join(work, "module_basis.npz")
    basis.save(npz)
    # The archive keeps the axes that carry variance, the first min(M, N) of the full axes.
    loaded = korvane.Basis.load(npz)
    check(close(loaded.axes, basis.axes[:, :loaded.axes.shape[1]], False),
          "the .npz save loads back")

    # Views, not copies, that keep the basis alive after its last name is gone.
    for name in ["mean", "axes", "singular_values", "scores"]:
        a = getattr(basis, name)
        check(a.base is not None and not a.flags.owndata and not a.flags.writeable,
              "basis.%s is a read-only view of the basis" % name)
    axes = korvane.Basis.compute(ENSEMBLE, **CUT).axes
    check(close(axes, basis.axes, False), "a view outlives the name of its basis")

    with open(os.path.join(work, "PCA_Projection_Results.csv")) as f:
        rows = list(csv.reader(f))[1:]
    table_names = [r[0] for r in rows]
    table_scores = np.array([[float(v) for v in r[1:]] for r in rows])
    for threads in [1, 3]:
        names, scores, skipped = basis.project(DECOYS, dim=3, threads=threads)
        check(names == table_names, "the names are the table's (threads=%d)" % threads)
        check(close(scores, table_scores, True),
              "the scores are the table's within 1e-12 (threads=%d)" % threads)
        check(len(skipped) == 1 and "gap_decoy" in skipped[0][0] and
              ("SKIPPED: %s\n%s\n" % skipped[0]) in stderr,
              "the skipped decoy comes with the program's reason (threads=%d): %r"
              % (threads, skipped))

    # A bad file in the ensemble: the module raises the program's message.
    bad_ensemble = os.path.join(work, "bad_ensemble")
    shutil.copytree(ENSEMBLE, bad_ensemble)
    with open(os.path.join(bad_ensemble, "broken.output.pdb"), "w") as f:
        f.write("ATOM      1  N   ALA A   1     abc\n")
    status, stderr = run_program(work, bad_ensemble)
    try:
        korvane.Basis.compute(bad_ensemble, **CUT)
        check(False, "a bad ensemble file raises")
    except (ValueError, OSError, RuntimeError) as e:
        check(status != 0 and str(e) in stderr,
              "the exception of a bad file is the program's message: %r not in %r"
              % (str(e), stderr))
    for call, kind in [(lambda: korvane.Basis.compute(ENSEMBLE, start=0), ValueError),
                       (lambda: korvane.Basis.compute(ENSEMBLE, start=30, end=20), ValueError),
                       (lambda: korvane.Basis.compute(ENSEMBLE, threads=-1), ValueError),
                       (lambda: basis.project(DECOYS, dim=1000), RuntimeError),
                       (lambda: korvane.read_scores(os.path.join(work, "none.sc")), Exception)]:
        try:
            call()
            check(False, "a bad option raises")
        except kind as e:
            check(len(str(e)) > 0, "a bad option raises %s with a message" % kind.__name__)

    scores = korvane.read_scores(os.path.join(EXAMPLE, "scores.sc"))
    check(scores.get("decoy_01.output") == -92.801, "read_scores gives the total scores")

# The documentation names every parameter.
doc = korvane.Basis.__doc__ + korvane.Basis.compute.__doc__ + korvane.Basis.project.__doc__
for word in ["files", "residues", "start", "end", "chain", "threads", "dim", "filter"]:
    check(word + ":" in doc or ("%s=None" % word) in doc, "the documentation names %s" % word)

# A Python thread runs while a projection runs: one that ticks every millisecond ticks during
# a projection of a long listing, where a projection that kept Python's lock would let it
# tick at most once or twice at the end.
ticks = [0]
stop = threading.Event()


def ticker():
    while not stop.is_set():
        time.sleep(0.001)
        ticks[0] += 1


files = sorted(os.path.join(DECOYS, f) for f in os.listdir(DECOYS)) * 100
t = threading.Thread(target=ticker)
t.start()
before = ticks[0]
basis.project(files, dim=3, threads=1)
during = ticks[0] - before
stop.set()
t.join()
check(during > 5, "a Python thread ran during the projection (%d ticks)" % during)

if failures:
    print("%d failed" % len(failures))
    sys.exit(1)
print("all passed")
