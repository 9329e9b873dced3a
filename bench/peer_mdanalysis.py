#!/usr/bin/env python3
"""The basis and the projection with MDAnalysis, the peer that bench/run times beside Korvane.

    peer_mdanalysis.py basis ENSEMBLE_DIR BASIS.npz
    peer_mdanalysis.py project BASIS.npz DECOY_DIR OUT.csv [--dim 3]

The files of a directory are one trajectory (a Universe over all of them, ChainReader), the
backbone ("name N CA C O") superposed on the first frame (align.AlignTraj, in memory), PCA of
the covariance (analysis.pca.PCA without its own fit, so the superposition is on the first
structure as Korvane's); the projection superposes the decoys on the saved reference and
multiplies the deviations from the mean by the first DIM axes.
"""

import argparse
import os
import sys
import warnings

import numpy as np

warnings.filterwarnings("ignore")
import MDAnalysis as mda  # noqa: E402
from MDAnalysis.analysis import align, pca  # noqa: E402

SELECTION = "name N CA C O"


def listing(directory, part):
    return sorted(os.path.join(directory, n) for n in os.listdir(directory) if part in n)


def aligned(files, reference):
    u = mda.Universe(files[0], files)
    ref = mda.Universe(files[0])
    if reference is not None:
        ref.select_atoms(SELECTION).positions = reference
    align.AlignTraj(u, ref, select=SELECTION, in_memory=True).run()
    return u


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("mode", choices=("basis", "project"))
    ap.add_argument("first")
    ap.add_argument("second")
    ap.add_argument("out", nargs="?")
    ap.add_argument("--dim", type=int, default=3)
    args = ap.parse_args(argv)
    if args.mode == "basis":
        files = listing(args.first, ".output")
        u = aligned(files, None)
        u.trajectory[0]
        reference = u.select_atoms(SELECTION).positions.copy()
        p = pca.PCA(u, select=SELECTION, align=False, n_components=args.dim).run()
        np.savez(args.second, reference=reference, mean=p.mean, axes=p.results.p_components)
    else:
        b = np.load(args.first)
        files = listing(args.second, "output")
        u = aligned(files, b["reference"])
        atoms = u.select_atoms(SELECTION)
        mean, axes = b["mean"].ravel(), b["axes"][:, : args.dim]
        with open(args.out, "w", encoding="ascii") as out:
            for path, _ in zip(files, u.trajectory):
                row = (atoms.positions.ravel() - mean) @ axes
                name = os.path.basename(path).rsplit(".", 1)[0]
                out.write(name + "," + ",".join("%.18g" % v for v in row) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
