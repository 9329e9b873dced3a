// Rosetta silent file fixtures for the program's tests: structures of chosen coordinates
// encoded as binary silent files are (the inverse of the reader's decoding: every three bytes
// of little-endian floats give four characters), and the same structures as PDB text. The
// coordinates are multiples of 1/8 within the PDB columns, which a float and the three
// decimals of a PDB file both hold exactly, so that either form reads to the same numbers.
#ifndef KORVANE_TESTS_SUPPORT_SILENTFIXTURES_H
#define KORVANE_TESTS_SUPPORT_SILENTFIXTURES_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace test {

typedef std::array<float, 3> SilentXYZ;

/// The encoded text of `bytes` (a multiple of 3): every three bytes give four characters.
inline std::string silentEncode(const std::string& bytes) {
    static const char* const alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t k = 0; k + 2 < bytes.size(); k += 3) {
        const unsigned b0 = static_cast<unsigned char>(bytes[k]);
        const unsigned b1 = static_cast<unsigned char>(bytes[k + 1]);
        const unsigned b2 = static_cast<unsigned char>(bytes[k + 2]);
        text += alphabet[b0 & 63];
        text += alphabet[(b0 >> 6 | b1 << 2) & 63];
        text += alphabet[(b1 >> 4 | b2 << 4) & 63];
        text += alphabet[b2 >> 2];
    }
    return text;
}

/// The encoded text of the atoms' coordinates, x, y, z of each as little-endian floats.
inline std::string silentEncodeAtoms(const std::vector<SilentXYZ>& atoms) {
    std::string bytes;
    for (const SilentXYZ& a : atoms) {
        for (float v : a) {
            std::uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            for (int k = 0; k < 4; ++k) bytes += static_cast<char>(bits >> (8 * k));
        }
    }
    return silentEncode(bytes);
}

/// A small protein of `residues` residues (A, C, D, E, F, G, ...), four backbone atoms each,
/// whose coordinates differ with `variant`: the structures of an ensemble.
struct SilentStructure {
    std::string tag;
    int variant = 0;
    int residues = 6;
    std::string score = "-10.5";  ///< the total score of its SCORE: record
    /// Above 0: a second chain, B, begins after this residue number (CHAIN_ENDINGS).
    int chainEnd = 0;

    static char letter(int r) { return "ACDEFGHIKL"[r % 10]; }
    static const char* residueName(int r) {
        static const char* const names[10] = {"ALA", "CYS", "ASP", "GLU", "PHE",
                                              "GLY", "HIS", "ILE", "LYS", "LEU"};
        return names[r % 10];
    }

    /// Atom `a` (N, CA, C, O) of residue `r` (from 0).
    SilentXYZ atom(int r, int a) const {
        const int wobble = (variant * 7 + r * 3 + a * 5) % 11;
        return {0.125f * static_cast<float>(8 * r + a + wobble) - 3.5f,
                1.25f * static_cast<float>(r) - 0.375f * static_cast<float>(a) +
                    0.25f * static_cast<float>((variant * 5 + r) % 7),
                -20.0f + 0.5f * static_cast<float>(a) + 2.0f * static_cast<float>(r) +
                    0.125f * static_cast<float>(variant % 4)};
    }

    std::string sequence() const {
        std::string s;
        for (int r = 0; r < residues; ++r) s += letter(r);
        return s;
    }

    /// Its block of a binary silent file: the SCORE: record (score, then fa_atr), the annotated
    /// sequence and one residue line per residue of six atoms (the backbone, then two more).
    std::string silentBlock() const {
        std::string s = "SCORE: " + score + " -3.25 " + tag + "\n";
        s += "ANNOTATED_SEQUENCE: " + sequence() + " " + tag + "\n";
        if (chainEnd > 0) s += "CHAIN_ENDINGS " + std::to_string(chainEnd) + " " + tag + "\n";
        for (int r = 0; r < residues; ++r) {
            std::vector<SilentXYZ> xyz;
            for (int a = 0; a < 4; ++a) xyz.push_back(atom(r, a));
            xyz.push_back({1.0f, 2.0f, 3.0f});
            xyz.push_back({-1.0f, -2.0f, -3.0f});
            s += std::string(r % 2 ? "H" : "L") + silentEncodeAtoms(xyz) + " " + tag + "\n";
        }
        return s;
    }

    /// The same structure as a PDB file, residues numbered from 1, chain A (and chain B after
    /// a TER from chainEnd on).
    std::string pdb() const {
        static const char* const names[4] = {" N  ", " CA ", " C  ", " O  "};
        std::string text;
        int serial = 1;
        for (int r = 0; r < residues; ++r) {
            if (chainEnd > 0 && r == chainEnd) text += "TER\n";
            const char chain = chainEnd > 0 && r >= chainEnd ? 'B' : 'A';
            for (int a = 0; a < 4; ++a) {
                const SilentXYZ c = atom(r, a);
                char line[96];
                std::snprintf(line, sizeof line,
                              "ATOM  %5d %s %3s %c%4d    %8.3f%8.3f%8.3f  1.00  0.00\n", serial++,
                              names[a], residueName(r), chain, r + 1, static_cast<double>(c[0]),
                              static_cast<double>(c[1]), static_cast<double>(c[2]));
                text += line;
            }
        }
        return text + "TER\nEND\n";
    }
};

/// The top lines of a binary silent file whose records hold score and fa_atr.
inline std::string silentTop(const std::string& sequence) {
    return "SEQUENCE: " + sequence +
           "\nSCORE: score fa_atr description\nREMARK BINARY SILENTFILE\n";
}

/// A binary silent file of `structures`, in their order.
inline std::string silentFileOf(const std::vector<SilentStructure>& structures) {
    std::string text = silentTop(structures.empty() ? "A" : structures.front().sequence());
    for (const SilentStructure& s : structures) text += s.silentBlock();
    return text;
}

}  // namespace test

#endif  // KORVANE_TESTS_SUPPORT_SILENTFIXTURES_H
