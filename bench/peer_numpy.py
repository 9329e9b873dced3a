#!/usr/bin/env python3
"""The work Korvane does, written as a user would in numpy: the peer that bench/run times.

    peer_numpy.py basis ENSEMBLE_DIR BASIS.npz [--atoms "N, CA, C, O"]
    peer_numpy.py project BASIS.npz DECOY_DIR OUT.csv [--dim 3] [--scores FILE]

basis: reads every "*.output*" PDB file of the directory (first block of ATOM records, the
named atoms, atoms of a residue in byte order of their names), superposes every structure on
the first one (Kabsch: centroids, SVD of the 3 x 3 correlation, no reflections), subtracts the
mean and takes the thin SVD of the coordinates-by-structures matrix; saves the mean, the
centred reference, the singular values and the axes (uncompressed .npz).
project: loads that basis and for every "*output*" file of the directory reads and cuts it,
superposes it on the reference, subtracts the mean and multiplies by the first DIM axes; writes
one CSV row per structure with its total score from a Rosetta score file.

Run it with one BLAS thread (OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1) to compare it with a
one-thread program; bench/run does.
"""

import argparse
import os
import sys

import numpy as np


def atom_names(text):
    return {n.strip().encode("ascii") for n in text.split(",") if n.strip()}


def read_cut(path, names):
    """The x, y, z of the named atoms of the first block of ATOM records, as an (n, 3) array."""
    with open(path, "rb") as f:
        lines = f.read().splitlines()
    picked = []
    started = False
    for line in lines:
        if line.startswith(b"ATOM"):
            started = True
            name = line[12:16].strip()
            if not names or name in names:
                picked.append((name, line))
        elif started and line.startswith((b"TER", b"END")):
            break
    # Residues in file order, atoms of a residue in byte order of their names.
    order, last, group = [], None, []
    for name, line in picked:
        res = line[22:27]
        if res != last and group:
            order.extend(sorted(group))
            group = []
        last = res
        group.append((name, line))
    order.extend(sorted(group))
    return np.array(
        [(float(l[30:38]), float(l[38:46]), float(l[46:54])) for _, l in order], dtype=float
    )


def superpose(ref_centred, xyz):
    """xyz moved to its centroid and rotated onto the centred reference."""
    q = xyz - xyz.mean(axis=0)
    u, _, vt = np.linalg.svd(q.T @ ref_centred)
    d = np.sign(np.linalg.det(u @ vt))
    rot = u @ np.diag([1.0, 1.0, d]) @ vt
    return q @ rot


def listing(directory, part):
    return sorted(
        os.path.join(directory, n) for n in os.listdir(directory) if part in n
    )


def basis(args):
    names = atom_names(args.atoms)
    files = listing(args.ensemble, ".output")
    if not files:
        sys.exit("no .output files in " + args.ensemble)
    first = read_cut(files[0], names)
    ref = first - first.mean(axis=0)
    coords = np.empty((ref.size, len(files)))
    coords[:, 0] = ref.ravel()
    for j, path in enumerate(files[1:], start=1):
        coords[:, j] = superpose(ref, read_cut(path, names)).ravel()
    mean = coords.mean(axis=1)
    u, s, vt = np.linalg.svd(coords - mean[:, None], full_matrices=False)
    np.savez(args.out, mean=mean, reference=ref, sdiag=s, axes=u, scores=vt.T * s)
    print("saved %s: %d coordinates, %d structures" % (args.out, ref.size, len(files)))


def read_scores(path):
    table = {}
    with open(path, "r", encoding="ascii", errors="replace") as f:
        words = f.read().split()
    i = 0
    while i < len(words):
        if words[i] == "SCORE:" and i + 1 < len(words) and words[i + 1] != "total_score":
            if i + 21 < len(words):
                table[words[i + 21]] = float(words[i + 1])
            i += 22
        else:
            i += 1
    return table


def project(args):
    b = np.load(args.basis)
    mean, ref, axes = b["mean"], b["reference"], np.ascontiguousarray(b["axes"][:, : args.dim])
    names = atom_names(args.atoms)
    scores = read_scores(args.scores) if args.scores else {}
    with open(args.out, "w", encoding="ascii") as out:
        out.write("filename," + "".join("PC%d," % (k + 1) for k in range(args.dim)) + "Score\n")
        for path in listing(args.decoys, "output"):
            name = os.path.basename(path).rsplit(".", 1)[0]
            row = (superpose(ref, read_cut(path, names)).ravel() - mean) @ axes
            fields = [name] + ["%.18g" % v for v in row]
            if args.scores:
                fields.append("%.18g" % scores.get(name, float("nan")))
            out.write(",".join(fields) + "\n")


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = ap.add_subparsers(dest="mode", required=True)
    a = sub.add_parser("basis")
    a.add_argument("ensemble")
    a.add_argument("out")
    a.add_argument("--atoms", default="N, CA, C, O")
    p = sub.add_parser("project")
    p.add_argument("basis")
    p.add_argument("decoys")
    p.add_argument("out")
    p.add_argument("--dim", type=int, default=3)
    p.add_argument("--scores")
    p.add_argument("--atoms", default="N, CA, C, O")
    args = ap.parse_args(argv)
    (basis if args.mode == "basis" else project)(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
