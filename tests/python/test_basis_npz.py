#!/usr/bin/env python3
"""The basis archive seen from NumPy: numpy.load finds the text file's doubles bit for bit,
of the axes that carry variance (the thin basis: the text file holds all of them), and the
names of the atoms as unicode arrays without allow_pickle; archives NumPy writes (plain,
deflated, with 1-D vectors, of all the axes, with names of atoms) load in Korvane and project
as the text file does; damaged ones are refused with their fault, and hostile ones (a zip
directory that claims a huge entry, a deflated huge array that does not fit the others, two
entries of one name) before the loader takes their memory.

    test_basis_npz.py path/to/korvane-basis-figure-tool

Exit 77 (skipped) without NumPy.
"""
import os
import resource
import struct
import subprocess
import sys
import tempfile
import warnings
import zipfile

try:
    import numpy as np
except ImportError:
    print("SKIPPED: NumPy is not installed for %s (Debian: python3-numpy)" % sys.executable)
    sys.exit(77)

NAMES = ["avg", "results", "sDiag", "u", "v", "alignment"]
LABELS = ["atom_chain", "atom_resnum", "atom_icode", "atom_resname", "atom_name", "cut"]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


def text_blocks(path):
    """The six blocks of a text basis file, each as the matrix its lines give."""
    with open(path) as f:
        lines = f.read().split("\n")
    blocks, current = [], []
    for line in lines:
        if line == "" and len(blocks) < 5:
            blocks.append(current)
            current = []
        elif line != "":
            current.append([float(v) for v in line.split(",") if v])
    blocks.append(current)
    arrays = []
    for rows in blocks:
        cols = max((len(r) for r in rows), default=0)
        a = np.zeros((len(rows), cols))
        for i, r in enumerate(rows):
            a[i, :len(r)] = r
        arrays.append(a)
    return dict(zip(NAMES, arrays))


def same_bits(a, b):
    return a.shape == b.shape and np.array_equal(
        np.ascontiguousarray(a, dtype="<f8").view("<u8"), np.ascontiguousarray(b).view("<u8"))


def compare(tool, npz, text):
    return subprocess.run([tool, "compare", npz, text], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, universal_newlines=True)


def npy_header(shape):
    """The .npy version 1.0 preamble and header of a '<f8' array of `shape`."""
    d = "{'descr': '<f8', 'fortran_order': False, 'shape': %r, }" % (shape,)
    d += " " * ((64 - (10 + len(d) + 1) % 64) % 64) + "\n"
    return b"\x93NUMPY\x01\x00" + struct.pack("<H", len(d)) + d.encode()


def write_with(path, text, name, entry_bytes, compress):
    """An archive of the text basis's arrays with entry `name` holding `entry_bytes` (an
    iterable of pieces), deflated when `compress`."""
    with zipfile.ZipFile(path, "w") as zf:
        for other in NAMES:
            if other == name:
                continue
            with zf.open(other + ".npy", "w") as f:
                np.lib.format.write_array(f, np.ascontiguousarray(text[other]))
        info = zipfile.ZipInfo(name + ".npy")
        info.compress_type = zipfile.ZIP_DEFLATED if compress else zipfile.ZIP_STORED
        with zf.open(info, "w", force_zip64=True) as f:
            for piece in entry_bytes:
                f.write(piece)


def peak_child_megabytes():
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024


def hostile_archives(tool, d, text, text_path):
    """Refused from their headers and the zip directory, without the memory they claim."""
    m = text["avg"].shape[0]
    # A 4.29 GB mean that the zip directory claims for an entry of a few bytes deflated.
    claimed = os.path.join(d, "claimed.npz")
    rows = (0xFFFFFFF0 - 128) // 8
    header = npy_header((rows, 1))
    size = len(header) + 8 * rows
    with zipfile.ZipFile(claimed, "w", zipfile.ZIP_DEFLATED) as zf:
        zf.writestr("avg.npy", header + bytes(8 * 1000))
        for other in NAMES[1:]:
            with zf.open(other + ".npy", "w") as f:
                np.lib.format.write_array(f, np.ascontiguousarray(text[other]))
    data = bytearray(open(claimed, "rb").read())
    # The uncompressed size of avg.npy in its local header and in the central directory.
    local = data.index(b"PK\x03\x04")
    struct.pack_into("<I", data, local + 22, size)
    central = data.index(b"PK\x01\x02")
    struct.pack_into("<I", data, central + 24, size)
    open(claimed, "wb").write(bytes(data))
    # A deflated 8192 x 8192 u, half a gigabyte, for a mean of a few coordinates.
    huge_u = os.path.join(d, "huge_u.npz")
    zeros = bytes(1 << 20)
    write_with(huge_u, text, "u",
               [npy_header((8192, 8192))] + [zeros] * (8192 * 8192 * 8 >> 20), True)
    # Two entries named u.npy: numpy takes the last, which one is meant is unclear.
    twice = os.path.join(d, "twice.npz")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with zipfile.ZipFile(twice, "w") as zf:
            for name in NAMES + ["u"]:
                with zf.open(zipfile.ZipInfo(name + ".npy"), "w") as f:
                    np.lib.format.write_array(f, np.ascontiguousarray(text[name]))
    cases = [
        (claimed, "entry avg.npy is damaged: %d bytes from " % size),
        (huge_u, "the principal axes (u) have shape (8192, 8192) but the mean has %d" % m),
        (twice, 'holds two entries named "u.npy"'),
    ]
    for path, message in cases:
        r = compare(tool, path, text_path)
        first = r.stderr.splitlines()[0] if r.stderr else ""
        check(r.returncode == 2 and path in first and message in first,
              "%s refused: %r" % (os.path.basename(path), first))
    # The largest of the tool's runs so far: none took the memory an archive claimed.
    check(peak_child_megabytes() < 200,
          "no hostile archive took its claimed memory (%.0f MB at most)" % peak_child_megabytes())


def main(tool):
    with tempfile.TemporaryDirectory(prefix="korvane-npz-") as d:
        made = subprocess.run([tool, "basis", d])
        check(made.returncode == 0, "the tool writes a basis")
        text_path = os.path.join(d, "basis.txt")
        npz_path = os.path.join(d, "basis.npz")
        text = text_blocks(text_path)

        # NumPy reads Korvane's archive: same doubles of the axes that carry variance, first
        # axes as columns, and the names of the atoms (numpy.load refuses pickled objects).
        m, n = text["avg"].shape[0], text["results"].shape[0]
        k = min(m, n)
        thin = dict(text, u=text["u"][:, :k], results=text["results"][:, :k],
                    v=text["v"][:, :k])
        with np.load(npz_path, allow_pickle=False) as z:
            check(sorted(z.files) == sorted(NAMES + LABELS),
                  "archive holds exactly %s" % (NAMES + LABELS))
            for name in NAMES:
                a = z[name]
                check(a.dtype == np.dtype("<f8"), name + " is little-endian float64")
                check(a.flags["C_CONTIGUOUS"], name + " is in C order")
                check(same_bits(a, thin[name]),
                      "%s equals the text file's block's first %d columns bit for bit (%s "
                      "against %s)" % (name, k, a.shape, text[name].shape))
            check(z["u"].shape == (m, k) and z["results"].shape == (n, k)
                  and z["sDiag"].shape == (1, k) and z["v"].shape == (n, k)
                  and z["alignment"].shape == (m, 1), "shapes of the thin basis")
            check(same_bits(z["u"][:, :3], text["u"][:, :3]), "u[:, :3] are the first axes")
            for name in ["atom_chain", "atom_icode", "atom_resname", "atom_name", "cut"]:
                check(z[name].dtype.kind == "U", name + " is a unicode array")
            check(z["atom_resnum"].dtype == np.dtype("<i8"), "atom_resnum is int64")
            check(z["atom_chain"].tolist() == ["A"] * 5, "chains")
            check(z["atom_resnum"].tolist() == [11, 12, 13, 14, 15], "residue numbers")
            check(z["atom_icode"].tolist() == [""] * 5, "no insertion codes")
            check(z["atom_resname"].tolist() == ["R11", "R12", "R13", "R14", "R15"],
                  "residue names")
            check(z["atom_name"].tolist() == ["CA"] * 5, "atom names")
            check(z["cut"].tolist() == [["protein::start", "11"], ["protein::residues", "CA"]],
                  "the cut's options")
            labels = {name: z[name] for name in LABELS}
        with zipfile.ZipFile(npz_path) as zf:
            check(all(i.compress_type == zipfile.ZIP_STORED for i in zf.infolist()),
                  "entries stored uncompressed")
            check(zf.testzip() is None, "checksums of every entry fit")

        # Archives written by NumPy load in Korvane and project as the text file does.
        written = {
            "savez": lambda p: np.savez(p, **text),
            "savez_compressed": lambda p: np.savez_compressed(p, **text),
            "one-dimensional vectors": lambda p: np.savez(
                p, **dict(text, avg=text["avg"][:, 0], sDiag=text["sDiag"][0],
                          alignment=text["alignment"][:, 0])),
            "names of atoms": lambda p: np.savez(p, **dict(text, **labels)),
        }
        for label, write in written.items():
            path = os.path.join(d, label.replace(" ", "_") + ".npz")
            write(path)
            r = compare(tool, path, text_path)
            check(r.returncode == 0, "numpy %s loads and projects alike: %s%s"
                  % (label, r.stdout, r.stderr.splitlines()[:1]))
            named = "5 named atoms, protein::start=11, protein::residues=CA"
            check((named in r.stdout) == (label == "names of atoms"),
                  "numpy %s: the names of atoms as written: %s" % (label, r.stdout))

        # Damaged archives: refused, naming the file and the fault.
        damaged = {
            "float32 axes": (lambda p: np.savez(p, **dict(text, u=text["u"].astype("<f4"))),
                             "u.npy has dtype '<f4'"),
            "Fortran order": (lambda p: np.savez(p, **dict(text, u=np.asfortranarray(
                text["u"] + 0.0))), "u.npy is in Fortran order"),
            "missing array": (lambda p: np.savez(
                p, **{k: v for k, v in text.items() if k != "v"}), "has no array \"v\""),
            "axes of another length": (lambda p: np.savez(p, **dict(text, u=text["u"][:-3])),
                                       "the principal axes (u) have shape"),
            "a name too few": (lambda p: np.savez(p, **dict(
                text, **dict(labels, atom_name=labels["atom_name"][:-1]))),
                "are not all there with one entry for each of the basis's 5 atoms"),
        }
        for label, (write, message) in damaged.items():
            path = os.path.join(d, label.replace(" ", "_") + ".npz")
            write(path)
            r = compare(tool, path, text_path)
            first = r.stderr.splitlines()[0] if r.stderr else ""
            check(r.returncode == 2 and path in first and message in first,
                  "%s refused: %r" % (label, first))
        truncated = os.path.join(d, "truncated.npz")
        with open(npz_path, "rb") as f, open(truncated, "wb") as out:
            out.write(f.read()[: os.path.getsize(npz_path) // 3])
        r = compare(tool, truncated, text_path)
        first = r.stderr.splitlines()[0] if r.stderr else ""
        check(r.returncode == 2 and "is not a readable zip archive" in first,
              "truncated archive refused: %r" % first)

        hostile_archives(tool, d, text, text_path)

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
