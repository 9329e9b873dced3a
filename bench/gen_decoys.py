#!/usr/bin/env python3
"""Writes a realistic decoy set for measuring Korvane at scale.

Every file is one protein chain (chain A of 1TII, 186 residues and 1,479 heavy atoms, from
Debian's pymol-data; a synthetic helix of the same size when that file is absent), moved by a
few smooth collective deformations shared by the whole set with amplitudes drawn per file,
with 0.15 A of Gaussian noise per coordinate, then rotated and translated at random. The files
are named decoy_NNNNNN.output.pdb, so that both the ensemble listing (".output") and the
projection listing ("output") take them, and a Rosetta score file with one record per file is
written beside them.

The output depends only on the options: file i of a set is drawn from (seed, i), so a set of
100 is the first 100 files of a set of 10,000 with the same seed, and the deformation modes
come from --mode-seed alone, so that an ensemble and a decoy set with different seeds share
their modes.

    gen_decoys.py -n 500 -o build/bench-data/ensemble-500 --seed 1
    gen_decoys.py -n 10000 -o build/bench-data/decoys-10000 --seed 2 --scores scores.sc
"""

import argparse
import os
import sys

# The draws are small: a BLAS thread pool would only cost start-up time on a shared machine.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np  # noqa: E402

PDB_CANDIDATES = (
    "/usr/share/pymol/data/demo/1tii.pdb",
    "/usr/share/pymol/test/dat/1tii.pdb",
)

SCORE_TERMS = (
    "total_score dslf_ca_dih dslf_cs_ang dslf_ss_dih dslf_ss_dst fa_atr fa_dun fa_intra_rep "
    "fa_pair fa_rep fa_sol hbond_bb_sc hbond_lr_bb hbond_sc hbond_sr_bb omega p_aa_pp pro_close "
    "rama ref"
).split()

NOISE = 0.15  # Angstrom, per coordinate
MODE_SIGMAS = (2.0, 1.4, 1.0, 0.7, 0.5, 0.35)  # Angstrom, the spread of each mode's amplitude


def chain_from_pdb(path, chain="A"):
    """The ATOM lines of one chain (first occurrence), as (line texts, N x 3 coordinates)."""
    lines, coords = [], []
    seen = False
    with open(path, "r", encoding="ascii", errors="replace") as f:
        for line in f:
            if line.startswith("ATOM  ") and len(line) > 54 and line[21] == chain:
                seen = True
                lines.append(line.rstrip("\r\n").ljust(80)[:80])
                coords.append([float(line[30:38]), float(line[38:46]), float(line[46:54])])
            elif seen and line.startswith(("TER", "END")):
                break
    return lines, np.array(coords, dtype=float)


def synthetic_chain(residues=186):
    """A chain of alanine-like and leucine-like residues on a gently curved helix."""
    ala = ("N", "CA", "C", "O", "CB")
    leu = ("N", "CA", "C", "O", "CB", "CG", "CD1", "CD2")
    lines, coords = [], []
    for r in range(residues):
        names, res = (leu, "LEU") if r % 2 else (ala, "ALA")
        for a, name in enumerate(names):
            angle = np.radians(r * 100.0 + a * 35.0)
            radius = 2.3 + 0.4 * a
            x = radius * np.cos(angle) + 0.0005 * r * r
            y = radius * np.sin(angle)
            z = 1.5 * r + 0.3 * a
            label = (" " + name).ljust(4) if len(name) < 4 else name
            lines.append(
                "ATOM  %5d %s %3s A%4d    %8.3f%8.3f%8.3f  1.00  0.00          %2s  "
                % (len(lines) + 1, label, res, r + 1, x, y, z, name[0])
            )
            coords.append([x, y, z])
    return lines, np.array(coords, dtype=float)


def load_chain():
    for path in PDB_CANDIDATES:
        if os.path.exists(path):
            lines, coords = chain_from_pdb(path)
            if len(lines) > 0:
                return lines, coords, path
    return (*synthetic_chain(), None)


def smooth_modes(coords, mode_seed):
    """Collective deformations: each a smooth displacement field over space, a sum of a few
    long-wavelength plane waves, scaled to unit RMS per atom."""
    rng = np.random.default_rng([mode_seed, 7919])
    centred = coords - coords.mean(axis=0)
    extent = np.ptp(centred, axis=0).max()
    modes = []
    for _ in MODE_SIGMAS:
        field = np.zeros_like(centred)
        for _wave in range(3):
            k = rng.normal(size=3)
            k *= (2.0 * np.pi / extent) * rng.uniform(0.4, 1.2) / np.linalg.norm(k)
            direction = rng.normal(size=3)
            direction /= np.linalg.norm(direction)
            phase = rng.uniform(0.0, 2.0 * np.pi)
            field += np.sin(centred @ k + phase)[:, None] * direction[None, :]
        field -= field.mean(axis=0)
        field /= np.sqrt((field**2).sum(axis=1).mean())
        modes.append(field)
    return np.array(modes)


def random_rotation(rng):
    q = rng.normal(size=4)
    w, x, y, z = q / np.linalg.norm(q)
    return np.array(
        [
            [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
            [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
            [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)],
        ]
    )


def format_f83(values):
    """The text of "%8.3f" for every value, built digit by digit as one (n, 8) byte array;
    values must lie within (-1000, 10000), which the PDB column allows."""
    milli = np.rint(values * 1000.0).astype(np.int64)
    neg = milli < 0
    mag = np.abs(milli)
    if mag.max(initial=0) >= 10_000_000 or (neg & (mag >= 1_000_000)).any():
        raise ValueError("coordinate outside the PDB column's range")
    out = np.full((values.size, 8), ord(" "), dtype=np.uint8)
    out[:, 4] = ord(".")
    for col, power in ((7, 1), (6, 10), (5, 100)):
        out[:, col] = ord("0") + (mag // power) % 10
    whole = mag // 1000
    out[:, 3] = ord("0") + whole % 10  # always at least one integer digit
    sign_col = np.full(values.size, 2)
    for col, power in ((2, 10), (1, 100), (0, 1000)):
        has = whole >= power
        out[has, col] = ord("0") + (whole[has] // power) % 10
        sign_col[has] = col - 1
    rows = np.nonzero(neg & (milli != 0))[0]
    out[rows, sign_col[rows]] = ord("-")
    return out


class Writer:
    def __init__(self, lines, coords, mode_seed):
        self.coords = coords
        self.modes = smooth_modes(coords, mode_seed)
        self.sigmas = np.array(MODE_SIGMAS)
        n = len(lines)
        template = np.frombuffer(
            "".join(line + "\n" for line in lines).encode("ascii"), dtype=np.uint8
        ).reshape(n, 81)
        template = template.copy()
        # Serial numbers from 1, as a modelling run writes them.
        serials = np.frombuffer(
            "".join("%5d" % (i + 1) for i in range(n)).encode("ascii"), dtype=np.uint8
        ).reshape(n, 5)
        template[:, 6:11] = serials
        self.template = template
        self.tail = b"TER\nEND\n"

    def structure(self, seed, index):
        rng = np.random.default_rng([seed, index])
        amplitudes = rng.normal(size=self.sigmas.size) * self.sigmas
        xyz = self.coords + np.tensordot(amplitudes, self.modes, axes=1)
        xyz = xyz + rng.normal(scale=NOISE, size=xyz.shape)
        centre = xyz.mean(axis=0)
        xyz = (xyz - centre) @ random_rotation(rng).T + centre + rng.uniform(-25.0, 25.0, size=3)
        return xyz, rng

    def text(self, xyz):
        body = self.template.copy()
        for axis, col in enumerate((30, 38, 46)):
            body[:, col : col + 8] = format_f83(xyz[:, axis])
        return body.tobytes() + self.tail


def score_record(rng, name):
    terms = rng.normal(size=len(SCORE_TERMS)) * 10.0
    terms[0] = -350.0 + rng.normal() * 15.0
    fields = ["SCORE:"] + ["%.3f" % t for t in terms] + [name]
    return " ".join(fields) + "\n"


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("-n", "--count", type=int, required=True, help="number of decoy files")
    ap.add_argument("-o", "--out", required=True, help="directory for the decoy files")
    ap.add_argument("--seed", type=int, default=1, help="seed of the per-file draws")
    ap.add_argument("--mode-seed", type=int, default=0, help="seed of the shared deformations")
    ap.add_argument("--scores", help="score file to write (default: no score file)")
    args = ap.parse_args(argv)
    if args.count < 0:
        ap.error("the count must not be negative")

    lines, coords, source = load_chain()
    if source is None:
        print("1tii.pdb (pymol-data) not found: using a synthetic chain", file=sys.stderr)
    writer = Writer(lines, coords, args.mode_seed)
    os.makedirs(args.out, exist_ok=True)
    scores = [] if args.scores else None
    for i in range(1, args.count + 1):
        xyz, rng = writer.structure(args.seed, i)
        name = "decoy_%06d.output" % i
        with open(os.path.join(args.out, name + ".pdb"), "wb") as f:
            f.write(writer.text(xyz))
        if scores is not None:
            scores.append(score_record(rng, name))
    if scores is not None:
        with open(args.scores, "w", encoding="ascii") as f:
            f.write("SEQUENCE: \n")
            f.write("SCORE: " + " ".join(SCORE_TERMS) + " description\n")
            f.writelines(scores)
    print(
        "%d decoys of %d atoms from %s in %s"
        % (args.count, len(lines), source or "a synthetic chain", args.out)
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
