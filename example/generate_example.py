#!/usr/bin/env python3
"""Generates Korvane's bundled example: a small ensemble, decoys to project and a score file.

The protein is a 36-residue helix-loop-helix chain numbered 24-59, built with ideal bond
lengths and angles from backbone and side-chain dihedrals (all heavy atoms). Three smooth
latent motions tell the structures apart: two hinge angles in the loop and a bend of the
second helix. Each structure also gets a small random jitter (0.03 A), and draws whose heavy atoms
clash are drawn again. Decoys are drawn the
same way and include rigidly moved copies of ensemble members and one model with two missing
residues. The Rosetta score file follows the fixed column order that Korvane reads, with the
total score rising away from the ensemble's centre, and lacks the score of one decoy.

Pure Python and seeded, so the output is the same on every run:
    python3 example/generate_example.py
"""
import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
FIRST_RESIDUE = 24
SEQUENCE = "SPEELLKKAEELLKRGDPSGNPELVKKFLELAKKTG"
LOOP = range(38, 44)  # residue numbers whose backbone carries the hinge
THREE = {"A": "ALA", "D": "ASP", "E": "GLU", "F": "PHE", "G": "GLY", "K": "LYS", "L": "LEU",
         "N": "ASN", "P": "PRO", "R": "ARG", "S": "SER", "T": "THR", "V": "VAL"}

# Side chains: (atom, three reference atoms, bond length, bond angle, dihedral), where the
# dihedral is a number or the name of a chi angle (optionally with an offset).
SIDE_CHAINS = {
    "G": [],
    "A": [],
    "S": [("OG", ("N", "CA", "CB"), 1.42, 111.0, "chi1")],
    "T": [("OG1", ("N", "CA", "CB"), 1.42, 109.5, "chi1"),
          ("CG2", ("N", "CA", "CB"), 1.53, 111.0, ("chi1", -120.0))],
    "V": [("CG1", ("N", "CA", "CB"), 1.53, 110.5, "chi1"),
          ("CG2", ("N", "CA", "CB"), 1.53, 110.5, ("chi1", 120.0))],
    "L": [("CG", ("N", "CA", "CB"), 1.53, 116.0, "chi1"),
          ("CD1", ("CA", "CB", "CG"), 1.53, 110.5, "chi2"),
          ("CD2", ("CA", "CB", "CG"), 1.53, 110.5, ("chi2", 120.0))],
    "K": [("CG", ("N", "CA", "CB"), 1.53, 114.0, "chi1"),
          ("CD", ("CA", "CB", "CG"), 1.53, 111.5, "chi2"),
          ("CE", ("CB", "CG", "CD"), 1.53, 111.5, "chi3"),
          ("NZ", ("CG", "CD", "CE"), 1.49, 111.7, "chi4")],
    "E": [("CG", ("N", "CA", "CB"), 1.53, 114.0, "chi1"),
          ("CD", ("CA", "CB", "CG"), 1.52, 113.0, "chi2"),
          ("OE1", ("CB", "CG", "CD"), 1.25, 118.5, "chi3"),
          ("OE2", ("CB", "CG", "CD"), 1.25, 118.5, ("chi3", 180.0))],
    "D": [("CG", ("N", "CA", "CB"), 1.52, 113.0, "chi1"),
          ("OD1", ("CA", "CB", "CG"), 1.25, 118.5, "chi2"),
          ("OD2", ("CA", "CB", "CG"), 1.25, 118.5, ("chi2", 180.0))],
    "N": [("CG", ("N", "CA", "CB"), 1.52, 113.0, "chi1"),
          ("OD1", ("CA", "CB", "CG"), 1.23, 121.0, "chi2"),
          ("ND2", ("CA", "CB", "CG"), 1.33, 116.5, ("chi2", 180.0))],
    "R": [("CG", ("N", "CA", "CB"), 1.53, 114.0, "chi1"),
          ("CD", ("CA", "CB", "CG"), 1.53, 111.5, "chi2"),
          ("NE", ("CB", "CG", "CD"), 1.46, 112.0, "chi3"),
          ("CZ", ("CG", "CD", "NE"), 1.33, 124.5, "chi4"),
          ("NH1", ("CD", "NE", "CZ"), 1.33, 120.0, 0.0),
          ("NH2", ("CD", "NE", "CZ"), 1.33, 120.0, 180.0)],
    "P": [("CG", ("N", "CA", "CB"), 1.50, 104.5, 30.0),
          ("CD", ("CA", "CB", "CG"), 1.51, 105.5, -35.0)],
    "F": [("CG", ("N", "CA", "CB"), 1.50, 114.0, "chi1"),
          ("CD1", ("CA", "CB", "CG"), 1.39, 120.7, "chi2"),
          ("CD2", ("CA", "CB", "CG"), 1.39, 120.7, ("chi2", 180.0)),
          ("CE1", ("CB", "CG", "CD1"), 1.39, 120.7, 180.0),
          ("CE2", ("CB", "CG", "CD2"), 1.39, 120.7, 180.0),
          ("CZ", ("CG", "CD1", "CE1"), 1.39, 120.0, 0.0)],
}
ROTAMERS = {"chi1": -65.0, "chi2": 175.0, "chi3": 180.0, "chi4": 180.0}
# Residues whose common helical rotamer differs from the default above.
ROTAMER_OVERRIDES = {"V": {"chi1": 175.0}, "F": {"chi2": 90.0}, "D": {"chi2": 0.0},
                     "N": {"chi2": -60.0}}


def sub(a, b):
    return [a[0] - b[0], a[1] - b[1], a[2] - b[2]]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def unit(a):
    n = math.sqrt(a[0] ** 2 + a[1] ** 2 + a[2] ** 2)
    return [a[0] / n, a[1] / n, a[2] / n]


def place(a, b, c, bond, angle, torsion):
    """The point d with |cd| = bond, angle bcd and dihedral abcd (degrees)."""
    angle, torsion = math.radians(angle), math.radians(torsion)
    bc = unit(sub(c, b))
    n = unit(cross(sub(b, a), bc))
    m = cross(n, bc)
    d2 = [-bond * math.cos(angle), bond * math.sin(angle) * math.cos(torsion),
          bond * math.sin(angle) * math.sin(torsion)]
    return [c[i] + d2[0] * bc[i] + d2[1] * m[i] + d2[2] * n[i] for i in range(3)]


def dihedrals(hinge1, hinge2, bend):
    """Backbone (phi, psi) per residue for the three latent motions."""
    angles = []
    for k, aa in enumerate(SEQUENCE):
        number = FIRST_RESIDUE + k
        if number in LOOP:
            t = (number - LOOP.start) / (len(LOOP) - 1)
            phi = -80.0 + 25.0 * hinge1 * math.sin(math.pi * t)
            psi = 140.0 + 30.0 * hinge2 * math.cos(math.pi * t) - 10.0 * hinge1
        else:
            phi, psi = -62.0, -41.0
            if number > LOOP.stop:
                # A smooth bend growing along the second helix.
                phi += 6.0 * bend * math.sin(math.pi * (number - LOOP.stop) / 16.0)
                psi -= 4.0 * bend * math.sin(math.pi * (number - LOOP.stop) / 16.0)
        if aa == "P":
            phi = -65.0
        angles.append((phi, psi))
    return angles


def build(hinge1, hinge2, bend, rng, jitter=0.03):
    """Residues as lists of (atom name, element, [x, y, z])."""
    angles = dihedrals(hinge1, hinge2, bend)
    n = [0.0, 1.458, 0.0]
    ca = [0.0, 0.0, 0.0]
    c = place([1.0, 2.0, 0.0], n, ca, 1.525, 111.0, -60.0)
    residues = []
    for k, aa in enumerate(SEQUENCE):
        phi, psi = angles[k]
        if k > 0:
            prev = residues[-1]
            pn, pca, pc = prev["N"], prev["CA"], prev["C"]
            n = place(pn, pca, pc, 1.329, 116.2, psi_prev)
            ca = place(pca, pc, n, 1.458, 121.7, 180.0)
            c = place(pc, n, ca, 1.525, 111.0, phi)
        atoms = {"N": n, "CA": ca, "C": c}
        atoms["O"] = place(n, ca, c, 1.231, 120.5, psi + 180.0)
        if aa != "G":
            atoms["CB"] = place(c, n, ca, 1.53, 110.5, -122.5)
        rotamer = dict(ROTAMERS, **ROTAMER_OVERRIDES.get(aa, {}))
        chis = {name: value + rng.gauss(0.0, 8.0) for name, value in rotamer.items()}
        for name, refs, bond, angle, torsion in SIDE_CHAINS[aa]:
            if isinstance(torsion, str):
                torsion = chis[torsion]
            elif isinstance(torsion, tuple):
                torsion = chis[torsion[0]] + torsion[1]
            atoms[name] = place(atoms[refs[0]], atoms[refs[1]], atoms[refs[2]], bond, angle, torsion)
        residues.append(atoms)
        psi_prev = psi
    out = []
    for k, atoms in enumerate(residues):
        jittered = []
        for name, xyz in atoms.items():
            xyz = [v + rng.gauss(0.0, jitter) for v in xyz]
            jittered.append((name, name[0], xyz))
        out.append(jittered)
    return out


def closest_contact(residues):
    """The shortest distance between atoms of residues at least two apart."""
    best = float("inf")
    for i, first in enumerate(residues):
        for second in residues[i + 2:]:
            for _, _, a in first:
                for _, _, b in second:
                    best = min(best, math.dist(a, b))
    return best


def plausible(draw_latent, rng):
    """Builds from fresh latent values and side chains until no heavy atoms clash."""
    while True:
        latent = draw_latent()
        residues = build(*latent, rng)
        if closest_contact(residues) > 2.6:
            return latent, residues


def random_rotation(rng):
    q = [rng.gauss(0.0, 1.0) for _ in range(4)]
    norm = math.sqrt(sum(v * v for v in q))
    w, x, y, z = (v / norm for v in q)
    return [[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
            [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
            [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]]


def moved(residues, rotation, shift):
    out = []
    for atoms in residues:
        out.append([(name, element,
                     [sum(rotation[i][j] * xyz[j] for j in range(3)) + shift[i] for i in range(3)])
                    for name, element, xyz in atoms])
    return out


def pdb_text(residues, skip=()):
    lines = []
    serial = 1
    for k, atoms in enumerate(residues):
        number = FIRST_RESIDUE + k
        if number in skip:
            continue
        name3 = THREE[SEQUENCE[k]]
        for name, element, (x, y, z) in atoms:
            label = name if len(name) == 4 else " " + name.ljust(3)
            lines.append("ATOM  %5d %-4s %3s A%4d    %8.3f%8.3f%8.3f%6.2f%6.2f          %2s  "
                         % (serial, label, name3, number, x, y, z, 1.0, 0.0, element))
            serial += 1
    lines.append("TER")
    lines.append("END")
    return "\n".join(lines) + "\n"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def energy(hinge1, hinge2, bend, rng):
    return -152.0 + 18.0 * hinge1 ** 2 + 11.0 * hinge2 ** 2 + 6.0 * bend ** 2 + rng.gauss(0.0, 1.5)


SCORE_TERMS = ["dslf_ca_dih", "dslf_cs_ang", "dslf_ss_dih", "dslf_ss_dst", "fa_atr", "fa_dun",
               "fa_intra_rep", "fa_pair", "fa_rep", "fa_sol", "hbond_bb_sc", "hbond_lr_bb",
               "hbond_sc", "hbond_sr_bb", "omega", "p_aa_pp", "pro_close", "rama", "ref"]


def score_line(total, description, rng):
    terms = [0.0, 0.0, 0.0, 0.0, -180.0, 45.0, 0.4, -6.0, 20.0, 95.0, -3.0, -25.0, -5.0,
             -40.0, 2.0, -3.0, 0.3, -8.0, 12.0]
    terms = [t + (rng.gauss(0.0, 0.5) if t else 0.0) for t in terms]
    return "SCORE: %10.3f " % total + " ".join("%10.3f" % t for t in terms) + " " + description


def main():
    rng = random.Random(20261220)
    ensemble_dir = os.path.join(HERE, "ensemble")
    decoy_dir = os.path.join(HERE, "decoys")
    ensemble = []
    for i in range(20):
        latent, residues = plausible(
            lambda: (rng.gauss(0.0, 1.0), rng.gauss(0.0, 0.7), rng.gauss(0.0, 0.5)), rng)
        ensemble.append(residues)
        write(os.path.join(ensemble_dir, "ens_%02d.output.pdb" % (i + 1)), pdb_text(residues))
    # Not part of the ensemble: its name lacks ".output".
    write(os.path.join(ensemble_dir, "notes.txt"), "Ensemble members are the *.output.pdb files.\n")

    scores = []
    for i in range(26):
        # Somewhat wider than the ensemble, clipped to keep the hinge physically reasonable.
        latent, residues = plausible(lambda: tuple(
            max(-2.5 * s, min(2.5 * s, rng.gauss(0.0, 1.3 * s))) for s in (1.0, 0.7, 0.5)), rng)
        name = "decoy_%02d.output" % (i + 1)
        write(os.path.join(decoy_dir, name + ".pdb"), pdb_text(residues))
        scores.append((energy(*latent, rng), name))
    for member in (3, 11, 17):
        name = "moved_ens_%02d.output" % member
        text = pdb_text(moved(ensemble[member - 1], random_rotation(rng),
                              [rng.uniform(-30, 30) for _ in range(3)]))
        write(os.path.join(decoy_dir, name + ".pdb"), text)
        scores.append((-150.0 + rng.gauss(0.0, 1.0), name))
    _, gap = plausible(lambda: (0.2, -0.1, 0.0), rng)
    write(os.path.join(decoy_dir, "gap_decoy.output.pdb"), pdb_text(gap, skip=(45, 46)))
    scores.append((-120.0, "gap_decoy.output"))
    write(os.path.join(decoy_dir, "reference.pdb"), pdb_text(ensemble[0]))  # not projected

    lines = ["SEQUENCE: " + SEQUENCE,
             "SCORE: total_score " + " ".join(SCORE_TERMS) + " description"]
    missing = "decoy_13.output"
    lines += [score_line(total, name, rng) for total, name in scores if name != missing]
    write(os.path.join(HERE, "scores.sc"), "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
