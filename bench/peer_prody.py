#!/usr/bin/env python3
"""The basis and the projection with ProDy, the peer that bench/run times beside Korvane.

    peer_prody.py basis ENSEMBLE_DIR BASIS.npz
    peer_prody.py project BASIS.npz DECOY_DIR OUT.csv [--dim 3]

The backbone ("name N CA C O") of every file, superposed on the first structure
(Ensemble.superpose), PCA of the covariance (PCA.calcModes), projection of the decoys superposed
on the same reference (calcProjection). Files are listed as Korvane lists them.
"""

import argparse
import os
import sys

import numpy as np
import prody

SELECTION = "name N CA C O"


def listing(directory, part):
    return sorted(os.path.join(directory, n) for n in os.listdir(directory) if part in n)


def backbone(path):
    return prody.parsePDB(path, subset="bb").select(SELECTION).getCoords()


def ensemble(ref, files):
    ens = prody.Ensemble("decoys")
    ens.setCoords(ref)
    ens.addCoordset(np.array([backbone(f) for f in files]))
    ens.superpose()
    return ens


def main(argv=None):
    prody.confProDy(verbosity="none")
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("mode", choices=("basis", "project"))
    ap.add_argument("first")
    ap.add_argument("second")
    ap.add_argument("out", nargs="?")
    ap.add_argument("--dim", type=int, default=3)
    args = ap.parse_args(argv)
    if args.mode == "basis":
        files = listing(args.first, ".output")
        ref = backbone(files[0])
        ens = ensemble(ref, files)
        pca = prody.PCA("basis")
        pca.buildCovariance(ens)
        pca.calcModes(n_modes=args.dim)
        np.savez(args.second, reference=ens.getCoords(), mean=ens.getCoordsets().mean(axis=0),
                 axes=pca.getEigvecs())
    else:
        b = np.load(args.first)
        files = listing(args.second, "output")
        ens = ensemble(b["reference"], files)
        ens.setCoords(b["mean"])  # deviations from the basis mean
        modes = prody.PCA("basis")
        modes.setEigens(b["axes"][:, : args.dim], np.ones(args.dim))
        proj = prody.calcProjection(ens, modes, rmsd=False)
        with open(args.out, "w", encoding="ascii") as out:
            for path, row in zip(files, np.atleast_2d(proj)):
                name = os.path.basename(path).rsplit(".", 1)[0]
                out.write(name + "," + ",".join("%.18g" % v for v in row) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
