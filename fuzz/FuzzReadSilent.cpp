// The silent file reader and decoder on arbitrary bytes: silent files cut short, damaged or
// hand-edited. The first byte picks the piece size (1 to 64 bytes, so that lines cross the
// pieces everywhere) and, with its high bit, reads the rest as gzip; the blocks must be those
// that the whole file read at once gives, the pre-scan must list them with one score each, the
// pre-scan of plain bytes in chunks of a few bytes on threads must be the sequential one field
// by field (or fail as it fails), and each block decodes or is refused with the library's
// exception, for its first chain and for chain B; the column cutter, one for all the blocks as
// a thread has it, gives each block's cut or failure as its molecule does, for the first chain,
// chain B, and chains B and A together.
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/FuzzSupport.h"

#include "vexa/ROSETTA/Silent.h"
#include "vexa/ROSETTA/SilentInternal.h"

namespace {

using namespace vexa::ROSETTA;

/// The cut a road gives, or the headline of its failure.
template <class Cut>
std::pair<std::vector<double>, std::string> outcomeOf(Cut&& cut) {
    std::vector<double> column;
    try {
        cut(column);
        return {column, ""};
    } catch (const std::exception& e) {
        const std::string what = e.what();
        return {{}, what.substr(0, what.find('\n'))};
    }
}

/// The scan made by `scan`, or the first line of the library's exception it raised in `failure`.
template <class Scan>
SilentScan scanOrFailure(Scan&& scan, std::string& failure) {
    try {
        return scan();
    } catch (const vexa::Throwable& e) {
        const std::string what = e.what();
        failure = what.substr(0, what.find('\n'));
    }
    return SilentScan();
}

bool sameScans(const SilentScan& a, const SilentScan& b) {
    if (a.source != b.source || a.atomRecords != b.atomRecords ||
        a.headers.size() != b.headers.size() || a.entries.size() != b.entries.size()) {
        return false;
    }
    for (SizeType k = 0; k < a.headers.size(); ++k) {
        if (a.headers[k].text != b.headers[k].text || a.headers[k].line != b.headers[k].line)
            return false;
    }
    for (SizeType k = 0; k < a.entries.size(); ++k) {
        const SilentEntry& x = a.entries[k];
        const SilentEntry& y = b.entries[k];
        if (x.tag != y.tag || x.line != y.line || x.kind != y.kind || x.score != y.score ||
            x.header != y.header || x.bad != y.bad || x.fileBegin != y.fileBegin ||
            x.fileEnd != y.fileEnd) {
            return false;
        }
    }
    return true;
}

bool readBlocks(const std::string& input, bool gzipped, SizeType piece,
                std::vector<SilentBlock>& blocks) {
    bool complete = false;
    fuzz::refusalAllowed([&] {
        SilentReader reader(input, "fuzz.silent", gzipped, piece);
        SilentBlock b;
        while (reader.next(b)) blocks.push_back(b);
        complete = true;
    });
    return complete;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const SizeType piece = 1 + data[0] % 64;
    const bool gzipped = (data[0] & 0x80) != 0;
    const std::string input = fuzz::text(data + 1, size - 1);

    std::vector<SilentBlock> blocks;
    const bool complete = readBlocks(input, gzipped, piece, blocks);
    // The whole input in one piece; the default piece of 1 MiB would only cost the fuzzer time.
    const SizeType wholePiece = input.size() + 1;
    std::vector<SilentBlock> whole;
    const bool wholeComplete = readBlocks(input, gzipped, wholePiece, whole);
    fuzz::check(complete == wholeComplete, "the piece size does not change a failure");
    fuzz::check(blocks.size() == whole.size(), "the piece size does not change the blocks");
    SizeType lastLine = 0;
    for (SizeType k = 0; k < blocks.size(); ++k) {
        const SilentBlock& b = blocks[k];
        fuzz::check(b.text == whole[k].text && b.tag == whole[k].tag && b.line == whole[k].line,
                    "the piece size does not change a block");
        fuzz::check(!b.lines.empty() && b.lines[0].number == b.line,
                    "a block begins with its record");
        fuzz::check(b.line > lastLine, "blocks come in file order");
        lastLine = b.lines.back().number;
    }
    if (complete) {
        fuzz::refusalAllowed([&] {
            const SilentScan scan = scanSilentBytes(input, "fuzz.silent", gzipped, piece);
            fuzz::check(scan.entries.size() == blocks.size(), "the scan lists every block");
            std::set<std::string> tags;
            for (SizeType k = 0; k < blocks.size(); ++k) {
                fuzz::check(scan.entries[k].tag == blocks[k].tag &&
                                scan.entries[k].line == blocks[k].line &&
                                scan.entries[k].bad == !blocks[k].fault.empty(),
                            "the scan's entry is its block's");
                tags.insert(blocks[k].tag);
            }
            const std::vector<bool> counted = countedSilentEntries(scan);
            SizeType n = 0;
            for (bool c : counted) n += c ? 1 : 0;
            fuzz::check(n == tags.size(), "one structure counts per tag");
            std::ostringstream warnings;
            fuzz::check(readSilentScores(scan, warnings).size() == scan.entries.size(),
                        "one score per structure");
        });
    }
    for (const char* chains : {"", "B", "BA"}) {
        SilentColumnCutter cutter(chains, 2, 9, "N, ca, O");
        for (const SilentBlock& b : blocks) {
            const auto fast = outcomeOf([&](std::vector<double>& out) { cutter.cut(b, out); });
            const auto plain = outcomeOf([&](std::vector<double>& out) {
                const vexa::Matrix<double> kept =
                    decodeSilentStructure(b, std::string(chains)).extractData(2, 9, "N, ca, O");
                out.assign(kept.getData(), kept.getData() + kept.size());
            });
            // Bit for bit: a column may hold NaN.
            const bool same =
                fast.second == plain.second && fast.first.size() == plain.first.size() &&
                (fast.first.empty() || std::memcmp(fast.first.data(), plain.first.data(),
                                                   fast.first.size() * sizeof(double)) == 0);
            fuzz::check(same, "the column cutter cuts as the molecule does");
        }
    }
    if (!gzipped) {
        // Chunk borders everywhere; a short longest line sends some inputs down the sequential
        // road from the chunks.
        detail::SilentChunks how;
        how.chunkBytes = 1 + (size * 7 + data[0]) % 64;
        how.threads = 1 + size % 3;
        if ((data[0] & 0x40) != 0) how.longLine = 32;
        std::string failure;
        std::string chunkFailure;
        const SilentScan inOrder = scanOrFailure(
            [&] { return scanSilentBytes(input, "fuzz.silent", false, piece); }, failure);
        const SilentScan inChunks = scanOrFailure(
            [&] { return detail::scanSilentBytesInChunks(input, "fuzz.silent", piece, how); },
            chunkFailure);
        fuzz::check(failure == chunkFailure, "the scan in chunks fails as the sequential scan");
        fuzz::check(sameScans(inChunks, inOrder), "the scan in chunks is the sequential scan");
    }
    for (const SilentBlock& b : blocks) {
        for (char chain : {'\0', 'B'}) {
            fuzz::refusalAllowed([&] {
                const vexa::ProteinMolecule m = decodeSilentStructure(b, chain);
                fuzz::check(m.numAtoms() <= 4 * m.length(), "at most N, CA, C, O per residue");
                const vexa::Matrix<double> xyz = m.extractData(1, m.length(), "N, CA, C, O");
                fuzz::check(xyz.cols() == 3 || xyz.size() == 0, "three coordinates per atom");
            });
        }
    }
    return 0;
}
