#!/usr/bin/env python3
"""Writes the decoy set of gen_decoys.py as one Rosetta binary silent file.

The structures are exactly those that gen_decoys.py writes with the same --seed and
--mode-seed (structure i is drawn from (seed, i) by the same code, imported from it), each
coordinate first rounded to the three decimals of the PDB file, so that a run over the
silent file and a run over the PDB files read the same structures up to the float precision of
the silent file's encoding. Each structure is one block tagged like its PDB file
(decoy_NNNNNN.output), with the score record that gen_decoys.py writes to its score file. Every
residue line holds the residue's heavy atoms (N, CA, C, O first) and one pseudo-hydrogen per
heavy atom, so that the lines have the length of full-atom files.

The encoding is that of binary silent files: the coordinates as little-endian IEEE single
floats, every three bytes written as four characters of "A-Z a-z 0-9 + /", the low bits of
the first byte first.

    gen_silent.py -n 10000 -o build/bench-data/decoys-10000.silent --seed 2
    gen_silent.py -n 10000 -o build/bench-data/decoys-10000.silent.gz --seed 2
"""

import argparse
import gzip
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gen_decoys  # noqa: E402
import numpy as np  # noqa: E402

ALPHABET = np.frombuffer(
    b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", dtype=np.uint8
)

ONE_LETTER = {
    "ALA": "A", "ARG": "R", "ASN": "N", "ASP": "D", "CYS": "C", "GLN": "Q", "GLU": "E",
    "GLY": "G", "HIS": "H", "ILE": "I", "LEU": "L", "LYS": "K", "MET": "M", "PHE": "F",
    "PRO": "P", "SER": "S", "THR": "T", "TRP": "W", "TYR": "Y", "VAL": "V",
}  # fmt: skip

BACKBONE = ("N", "CA", "C", "O")
HYDROGEN_OFFSET = np.array([0.55, -0.62, 0.58])  # about 1 A from its heavy atom


def encode(data):
    """The silent-file text of bytes whose count is a multiple of 3."""
    b = np.frombuffer(data, dtype=np.uint8).reshape(-1, 3).astype(np.uint16)
    v = np.empty((b.shape[0], 4), dtype=np.uint16)
    v[:, 0] = b[:, 0] & 63
    v[:, 1] = (b[:, 0] >> 6 | b[:, 1] << 2) & 63
    v[:, 2] = (b[:, 1] >> 4 | b[:, 2] << 4) & 63
    v[:, 3] = b[:, 2] >> 2
    return ALPHABET[v.ravel()].tobytes()


def residues_of(lines):
    """Per residue, in chain order: its name and the template rows of its atoms, backbone
    first in the order N, CA, C, O, then the others in file order."""
    residues = []
    for row, line in enumerate(lines):
        key = line[22:27]
        if not residues or residues[-1][0] != key:
            residues.append((key, line[17:20].strip(), []))
        residues[-1][2].append((line[12:16].strip(), row))
    out = []
    for _key, name, atoms in residues:
        names = [a for a, _ in atoms]
        missing = [a for a in BACKBONE if a not in names]
        if missing:
            raise ValueError("residue %s %s lacks %s" % (name, _key.strip(), ", ".join(missing)))
        first = [dict(atoms)[a] for a in BACKBONE]
        rest = [r for a, r in atoms if a not in BACKBONE]
        out.append((name, np.array(first + rest)))
    return out


def annotated(names):
    seq = [ONE_LETTER.get(n, "X") for n in names]
    text = ["%s[%s:NtermProteinFull]" % (seq[0], names[0])] + seq[1:-1]
    text.append("%s[%s:CtermProteinFull]" % (seq[-1], names[-1]))
    return "".join(text)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("-n", "--count", type=int, required=True, help="number of structures")
    ap.add_argument("-o", "--out", required=True, help="silent file to write (.gz: compressed)")
    ap.add_argument("--seed", type=int, default=1, help="seed of the per-structure draws")
    ap.add_argument("--mode-seed", type=int, default=0, help="seed of the shared deformations")
    args = ap.parse_args(argv)
    if args.count < 0:
        ap.error("the count must not be negative")

    lines, coords, source = gen_decoys.load_chain()
    if source is None:
        print("1tii.pdb (pymol-data) not found: using a synthetic chain", file=sys.stderr)
    writer = gen_decoys.Writer(lines, coords, args.mode_seed)
    residues = residues_of(lines)
    names = [name for name, _ in residues]
    order = np.concatenate([rows for _, rows in residues])
    counts = np.array([len(rows) for _, rows in residues])
    # Characters per residue line: heavy atoms and as many hydrogens, 12 bytes an atom.
    chars = counts * 2 * 12 * 4 // 3
    starts = np.concatenate([[0], np.cumsum(chars)])
    sequence = annotated(names)
    secondary = [b"L", b"H", b"H", b"E"]

    opener = gzip.open if args.out.endswith(".gz") else open
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with opener(args.out, "wb") as f:
        f.write(("SEQUENCE: %s\n" % "".join(ONE_LETTER.get(n, "X") for n in names)).encode())
        header = ["score"] + list(gen_decoys.SCORE_TERMS[1:]) + ["description"]
        f.write(("SCORE: %s\n" % " ".join(header)).encode())
        f.write(b"REMARK BINARY SILENTFILE\n")
        for i in range(1, args.count + 1):
            xyz, rng = writer.structure(args.seed, i)
            tag = "decoy_%06d.output" % i
            record = gen_decoys.score_record(rng, tag)
            # The coordinates the PDB file holds.
            xyz = np.rint(xyz * 1000.0) / 1000.0
            heavy = xyz[order]
            # Per residue: its heavy atoms, then a hydrogen beside each.
            pieces = []
            at = 0
            for n in counts:
                h = heavy[at : at + n]
                pieces.append(h)
                pieces.append(h + HYDROGEN_OFFSET)
                at += n
            data = np.concatenate(pieces).astype("<f4").tobytes()
            text = encode(data)
            tag_bytes = tag.encode()
            out = [record.encode()]
            out.append(b"ANNOTATED_SEQUENCE: %s %s\n" % (sequence.encode(), tag_bytes))
            out.append(b"FOLD_TREE  EDGE 1 %d -1  %s\n" % (len(names), tag_bytes))
            for r in range(len(names)):
                out.append(secondary[r % 4] + text[starts[r] : starts[r + 1]] + b" " + tag_bytes + b"\n")
            f.write(b"".join(out))
    print("%d structures of %d residues from %s in %s"
          % (args.count, len(names), source or "a synthetic chain", args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
