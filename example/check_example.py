#!/usr/bin/env python3
"""Independent computation of the example's PCA, written with numpy alone.

It reads the example's PDB files directly, cuts them as example.args does (residues 26-57,
atoms N, CA, C and O, each residue's atoms in byte order of their names), superposes every
ensemble structure on the first one with the Kabsch method, takes the singular value
decomposition of the centred coordinates, and projects the decoys after superposing them on
the first ensemble structure. The results are written to example/expected/, where the
end-to-end tests compare Korvane's output with them (each component up to its sign).

    python3 example/check_example.py
"""
import glob
import os

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
START, END = 26, 57
ATOMS = ("N", "CA", "C", "O")


def coordinates(path):
    residues = {}
    for line in open(path):
        if line.startswith("ATOM"):
            number = int(line[22:26])
            name = line[12:16].strip()
            if START <= number <= END and name in ATOMS:
                residues.setdefault(number, {})[name] = [float(line[30:38]), float(line[38:46]),
                                                         float(line[46:54])]
    if sorted(residues) != list(range(START, END + 1)):
        return None  # residues missing in the kept range
    rows = []
    for number in range(START, END + 1):
        for name in sorted(residues[number]):  # byte order: C, CA, N, O
            rows.append(residues[number][name])
    return np.array(rows)


def superpose(moving, reference):
    """`moving` centred and rotated onto the centred `reference` (no reflection)."""
    x = moving - moving.mean(axis=0)
    y = reference - reference.mean(axis=0)
    u, _, vt = np.linalg.svd(x.T @ y)
    d = np.sign(np.linalg.det(vt.T @ u.T))
    rotation = vt.T @ np.diag([1.0, 1.0, d]) @ u.T
    return x @ rotation.T


def main():
    names = sorted(p for p in glob.glob(os.path.join(HERE, "ensemble", "*")) if ".output" in
                   os.path.basename(p))
    structures = [coordinates(p) for p in names]
    reference = structures[0] - structures[0].mean(axis=0)
    aligned = np.column_stack([superpose(s, reference).reshape(-1) for s in structures])
    mean = aligned.mean(axis=1)
    u, s, vt = np.linalg.svd(aligned - mean[:, None], full_matrices=True)
    out = os.path.join(HERE, "expected")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "singular_values.csv"), "w") as f:
        f.write(",".join("%.12g" % v for v in s) + "\n")
    with open(os.path.join(out, "projections.csv"), "w") as f:
        f.write("filename,PC1,PC2,PC3\n")
        decoys = sorted(p for p in glob.glob(os.path.join(HERE, "decoys", "*")) if "output" in
                        os.path.basename(p))
        for path in decoys:
            c = coordinates(path)
            if c is None:
                continue  # Korvane reports it as SKIPPED
            scores = (superpose(c, reference).reshape(-1) - mean) @ u[:, :3]
            name = os.path.splitext(os.path.basename(path))[0]
            f.write(name + "," + ",".join("%.12g" % v for v in scores) + "\n")


if __name__ == "__main__":
    main()
