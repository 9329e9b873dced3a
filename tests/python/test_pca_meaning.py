#!/usr/bin/env python3
"""The per-residue loadings and the motion files checked from outside: NumPy superposes the
ensemble on its first structure, decomposes it and computes each residue's share of every
component, its RMSF and the structures of the motion along a component, which the tables and
files Korvane's library wrote must match. The residue of every atom is read from the motion
file's atom records, the order of the coordinates.

    test_pca_meaning.py path/to/korvane-meaning-tool

Exit 77 (skipped) without NumPy.
"""
import os
import subprocess
import sys
import tempfile

try:
    import numpy as np
except ImportError:
    print("SKIPPED: NumPy is not installed for %s (Debian: python3-numpy)" % sys.executable)
    sys.exit(77)

STEPS = 7
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


def superposed(coords):
    """Every structure (column) centred and turned onto the centred first one (Kabsch)."""
    m, n = coords.shape
    points = [coords[:, j].reshape(-1, 3) for j in range(n)]
    ref = points[0] - points[0].mean(axis=0)
    out = np.empty_like(coords)
    for j, p in enumerate(points):
        c = p - p.mean(axis=0)
        u, _, vt = np.linalg.svd(c.T @ ref)
        d = np.sign(np.linalg.det(u @ vt))
        rot = u @ np.diag([1.0, 1.0, d]) @ vt
        out[:, j] = (c @ rot).reshape(-1)
    return out


def models(path):
    """The models of a PDB file: their lines and, per model, the atoms' (chain, residue
    number, residue name) and coordinates."""
    with open(path) as f:
        lines = f.read().split("\n")
    found, current = [], None
    for line in lines:
        if line.startswith("MODEL "):
            current = ([], [])
        elif line.startswith("ATOM  "):
            current[0].append((line[21].strip(), int(line[22:26]), line[17:20].strip()))
            current[1].append([float(line[30:38]), float(line[38:46]), float(line[46:54])])
        elif line == "ENDMDL":
            found.append((current[0], np.array(current[1]).reshape(-1)))
            current = None
    return lines, found


def read_table(path):
    with open(path) as f:
        text = f.read()
    rows = [r.split(",") for r in text.rstrip("\n").split("\n")]
    return text, rows[0], rows[1:]


def check_table(path, d, residues, atoms_of, shares, rmsf, compare_upto):
    text, header, rows = read_table(path)
    check(text.endswith("\n"), path + " ends its last line")
    want = ["chain", "residue", "resname"] + ["PC%d" % k for k in range(1, d + 1)] + ["RMSF"]
    check(header == want, "%s header %s" % (path, header))
    check(len(rows) == len(residues), "%s has one row per residue" % path)
    for r, (row, label) in enumerate(zip(rows, residues)):
        check(row[:3] == [label[0], str(label[1]), label[2]],
              "%s row %d names %s, not %s" % (path, r, row[:3], label))
        for field in row[3:]:
            # 18 significant digits, as the program's other tables.
            check("%.18g" % float(field) == field, "%s writes %s with 18 digits" % (path, field))
        values = np.array([float(v) for v in row[3:]])
        check(np.allclose(values[:compare_upto], shares[r, :compare_upto], rtol=0, atol=1e-9),
              "%s row %d shares %s against %s" % (path, r, values[:compare_upto],
                                                   shares[r, :compare_upto]))
        check(abs(values[-1] - rmsf[r]) < 1e-9,
              "%s row %d RMSF %r against %r" % (path, r, values[-1], rmsf[r]))
    table = np.array([[float(v) for v in row[3:-1]] for row in rows])
    check(np.allclose(table.sum(axis=0), 1.0, rtol=0, atol=1e-12),
          "%s: the shares of every component add up to 1" % path)


def main(tool):
    with tempfile.TemporaryDirectory(prefix="korvane-meaning-") as d:
        made = subprocess.run([tool, "ensemble", d])
        check(made.returncode == 0, "the tool writes the ensemble, tables and motions")
        if made.returncode != 0:
            return 1
        coords = np.loadtxt(os.path.join(d, "coords.csv"), delimiter=",")
        m, n = coords.shape
        x = superposed(coords)
        mean = x.mean(axis=1)
        u, sigma, _ = np.linalg.svd(x - mean[:, None], full_matrices=False)
        var = sigma ** 2 / (n - 1)

        lines, found = models(os.path.join(d, "motion_PC1.pdb"))
        check(len(found) == STEPS, "motion_PC1.pdb holds %d models" % STEPS)
        atom_labels = found[0][0]
        check(3 * len(atom_labels) == m, "the motion names every atom of the coordinates")
        residues = []
        for label in atom_labels:
            if label not in residues:
                residues.append(label)
        groups = [[a for a, l in enumerate(atom_labels) if l == res] for res in residues]

        def per_residue(components):
            sq = (u[:, :components] ** 2).reshape(-1, 3, components).sum(axis=1)
            shares = np.array([sq[g].sum(axis=0) for g in groups])
            rmsf = np.sqrt(np.array([(sq[g] @ var[:components]).sum() / len(g) for g in groups]))
            return shares, rmsf

        # Over every component the RMSF is the plain one of the superposed ensemble.
        plain = np.sqrt(np.array([x.var(axis=1, ddof=1).reshape(-1, 3)[g].sum() / len(g)
                                  for g in groups]))
        shares_all, rmsf_all = per_residue(n)
        check(np.allclose(rmsf_all, plain, rtol=0, atol=1e-9), "RMSF over all components")
        # Components of (nearly) equal singular values have no defined axes: compare the first
        # ones, whose singular values stand apart.
        apart = 1
        while apart < n - 1 and sigma[apart - 1] - sigma[apart] > 1e-3 * sigma[0] and apart < 5:
            apart += 1
        check(apart >= 3, "the ensemble's first components stand apart (%s)" % sigma)
        check_table(os.path.join(d, "loadings_all.csv"), n, residues, groups, shares_all,
                    rmsf_all, apart)
        shares_3, rmsf_3 = per_residue(3)
        check_table(os.path.join(d, "loadings_3.csv"), 3, residues, groups, shares_3, rmsf_3,
                    min(3, apart))
        check_table(os.path.join(d, "loadings.csv"), min(10, n), residues, groups, shares_all,
                    rmsf_all, apart)

        # The motions: mean + t s u_k, t from -2 to 2, in the PDB columns' 3 decimals; the
        # axis's sign is the decomposition's choice, which reverses the models.
        for k in (1, 2):
            path = os.path.join(d, "motion_PC%d.pdb" % k)
            lines, found = models(path)
            records = [l for l in lines if l and not l.startswith("ATOM  ")]
            want = []
            for j in range(1, STEPS + 1):
                want += ["MODEL     %4d" % j, "TER", "ENDMDL"]
            check(records == want + ["END"], "%s: MODEL, TER, ENDMDL per model, then END" % path)
            check(lines[-1] == "", path + " ends its last line")
            s = sigma[k - 1] / np.sqrt(n - 1)
            t = -2.0 + 4.0 * np.arange(STEPS) / (STEPS - 1)
            expected = mean[:, None] + np.outer(u[:, k - 1], t * s)
            got = np.array([c for _, c in found]).T
            tolerance = 5e-4 + 1e-9
            forward = np.abs(got - expected).max()
            backward = np.abs(got - expected[:, ::-1]).max()
            check(min(forward, backward) <= tolerance,
                  "%s: models off mean + t s u by %g" % (path, min(forward, backward)))
            check(all(labels == atom_labels for labels, _ in found),
                  path + ": every model names the atoms alike")
    if failures:
        print("%d checks failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
