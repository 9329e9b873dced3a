// A helper for the Python tests of the NumPy basis archive and of the figure, and for
// drawing the README's figure from a finished run:
//   basis DIR              computes a small basis and saves it as DIR/basis.txt and
//                          DIR/basis.npz, the archive with names for its 5 atoms (chain "A",
//                          residues 11 to 15 named "R11".., atoms "CA", no insertion codes)
//   compare NPZ TEXT       loads both basis files; exit 0 when every matrix is equal bit for
//                          bit and both project alike, 1 (with the difference) otherwise, 2
//                          when a file is refused (with its message); says how many atoms the
//                          archive names
//   figure CSV SVG [BASIS [all]]
//                          draws the figure of a results table (filename,PC1,...[,Score])
//                          with the singular values of BASIS (a text or .npz basis file);
//                          with "all" also the basis's structures as the ensemble, four
//                          k-means groups of the rows' first three components and the names
//                          of the three best scores
//   figure CSV SVG BASIS loadings TABLE
//                          the same with the loadings panel of a loadings table as the
//                          program writes it (chain,residue,resname,PC1,...,RMSF)
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/StructureFixtures.h"
#include "vexa/InputOutput/IOManipulations.h"
#include "vexa/InputOutput/SVGFigure.h"
#include "vexa/Math/LAPACK/LinearAlgebraIO.h"
#include "vexa/Math/LAPACK/PCABasisNPZ.h"
#include "vexa/Math/Statistics/KMeans.h"

namespace {

using vexa::Matrix;
using vexa::LAPACK::PCABasisSet;

PCABasisSet loadAny(const std::string& path) {
    if (vexa::LAPACK::isNPZPath(path)) return vexa::LAPACK::loadPCABasisNPZ(path);
    std::ifstream in(path);
    if (!in) throw std::runtime_error(path + ": cannot be read");
    return vexa::LAPACK::loadPCAResultsWithAlignment(in);
}

bool sameBits(const Matrix<double>& a, const Matrix<double>& b) {
    return a.rows() == b.rows() && a.cols() == b.cols() &&
           (a.empty() || std::memcmp(&*a.begin(), &*b.begin(), a.size() * sizeof(double)) == 0);
}

int makeBasis(const std::string& dir) {
    PCABasisSet b = test::basisOf(test::columns(test::ensemble(7, 5, 1.5, 23)));
    std::ofstream text(dir + "/basis.txt");
    vexa::setDecimalPrecisionMax(text);
    vexa::LAPACK::writePCAResultsWithAlignment(text, b);
    text.close();
    PCABasisSet::Labels labels;
    for (int atom = 0; atom < 5; ++atom) {
        labels.chain.push_back("A");
        labels.residueNumber.push_back(11 + atom);
        labels.insertionCode.emplace_back();
        labels.residueName.push_back("R" + std::to_string(11 + atom));
        labels.atomName.push_back("CA");
    }
    labels.cut = {{"protein::start", "11"}, {"protein::residues", "CA"}};
    b.setLabels(labels);
    vexa::LAPACK::writePCABasisNPZ(dir + "/basis.npz", b);
    return text ? 0 : 1;
}

int compare(const std::string& npzPath, const std::string& textPath) {
    PCABasisSet npz;
    PCABasisSet text;
    try {
        npz = loadAny(npzPath);
        text = loadAny(textPath);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    const auto& a = npz.getBasisData();
    const auto& b = text.getBasisData();
    const char* names[] = {"avg", "results", "sDiag", "u", "v", "alignment"};
    const Matrix<double>* left[] = {&a.avg,   &a.results, &a.svd.sDiag,
                                    &a.svd.u, &a.svd.v,   &npz.getAligmentData()};
    const Matrix<double>* right[] = {&b.avg,   &b.results, &b.svd.sDiag,
                                     &b.svd.u, &b.svd.v,   &text.getAligmentData()};
    int status = 0;
    for (int k = 0; k < 6; ++k) {
        if (!sameBits(*left[k], *right[k])) {
            std::cout << names[k] << " differs: " << left[k]->rows() << "x" << left[k]->cols()
                      << " against " << right[k]->rows() << "x" << right[k]->cols() << "\n";
            status = 1;
        }
    }
    if (status != 0) return status;
    // Project the reference moved and perturbed, and the mean, with both.
    const Matrix<double>& ref = text.getAligmentData();
    Matrix<double> probe(b.avg.rows(), 2);
    const test::Coords refCoords(ref.begin(), ref.end());
    const test::Coords shaken = test::moved(test::perturbed(refCoords, 0.7, 5),
                                            test::rotation(1, 2, 3, 0.4), 3.0, -2.0, 8.0);
    probe.importDataCol(0, shaken.begin(), shaken.end());
    probe.importDataCol(1, b.avg.begin(), b.avg.end());
    if (ref.empty()) probe = Matrix<double>(b.avg);
    if (!sameBits(npz.plot(probe), text.plot(probe))) {
        std::cout << "projections differ\n";
        return 1;
    }
    std::cout << "same: " << b.avg.rows() << " coordinates, " << b.results.rows() << " structures, "
              << npz.labels().atomName.size() << " named atoms";
    for (const auto& option : npz.labels().cut) {
        std::cout << ", " << option.first << "=" << option.second;
    }
    std::cout << "\n";
    return 0;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, ',')) out.push_back(cell);
    if (!line.empty() && line.back() == ',') out.push_back("");
    return out;
}

double number(const std::string& text) {
    try {
        return std::stod(text);
    } catch (const std::exception&) {
        // strtod reads "nan" and "inf"; anything else is no number at all.
        return std::nan("");
    }
}

// Four groups of the rows with three finite components, by k-means on 2 threads.
void addGroups(vexa::FigureData& data) {
    std::vector<double> points;
    std::vector<double> scores;
    std::vector<std::size_t> rows;
    for (std::size_t k = 0; k < data.rows.size(); ++k) {
        const vexa::FigureRow& row = data.rows[k];
        if (row.pcs.size() < 3 || !std::isfinite(row.pcs[0]) || !std::isfinite(row.pcs[1]) ||
            !std::isfinite(row.pcs[2])) {
            continue;
        }
        points.insert(points.end(), row.pcs.begin(), row.pcs.begin() + 3);
        scores.push_back(row.hasScore ? row.score : std::nan(""));
        rows.push_back(k);
    }
    vexa::KMeansSettings settings;
    settings.threads = 2;
    const vexa::KMeansGroups groups =
        vexa::kMeans(points.data(), rows.size(), 3, 4, scores, settings);
    data.groups.assign(data.rows.size(), vexa::c_noGroup);
    for (std::size_t i = 0; i < rows.size(); ++i) data.groups[rows[i]] = groups.assignment[i];
}

// The rows of a loadings table: the chain (an empty field: none), the residue's number and
// the columns named PC..., in order.
std::vector<vexa::FigureResidue> readLoadings(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) throw std::runtime_error(path + ": no header line");
    const std::vector<std::string> header = fields(line);
    std::vector<vexa::FigureResidue> out;
    while (std::getline(in, line)) {
        const std::vector<std::string> cells = fields(line);
        if (cells.size() != header.size()) throw std::runtime_error(path + ": a short line");
        vexa::FigureResidue r;
        r.chain = cells[0].empty() ? '\0' : cells[0][0];
        r.number = std::stoul(cells[1]);
        for (std::size_t k = 0; k < header.size(); ++k) {
            if (header[k].rfind("PC", 0) == 0) r.shares.push_back(number(cells[k]));
        }
        out.push_back(r);
    }
    return out;
}

int figure(const std::string& csvPath, const std::string& svgPath, const std::string& basis,
           bool all, const std::string& loadings = "") {
    std::ifstream in(csvPath);
    std::string line;
    if (!in || !std::getline(in, line)) {
        std::cerr << csvPath << ": no header line\n";
        return 2;
    }
    const std::vector<std::string> header = fields(line);
    // The components are the columns named PC...; a last column named Score holds the scores.
    std::size_t components = 0;
    while (components + 1 < header.size() && header[components + 1].rfind("PC", 0) == 0) {
        ++components;
    }
    const bool withScores = header.size() == components + 2 && header.back() == "Score";
    vexa::FigureData data;
    while (std::getline(in, line)) {
        const std::vector<std::string> cells = fields(line);
        if (cells.empty()) continue;
        vexa::FigureRow row;
        row.name = cells[0];
        for (std::size_t k = 1; k <= components && k < cells.size(); ++k) {
            row.pcs.push_back(number(cells[k]));
        }
        if (withScores && cells.size() > components + 1) {
            data.scoresGiven = true;
            row.score = number(cells[components + 1]);
            row.hasScore = !std::isnan(row.score);
        }
        data.rows.push_back(row);
    }
    try {
        if (!basis.empty()) {
            const PCABasisSet b = loadAny(basis);
            const Matrix<double>& s = b.getBasisData().svd.sDiag;
            data.singularValues.assign(s.begin(), s.end());
            if (all) {
                const Matrix<double>& ensemble = b.getBasisData().results;
                for (std::size_t r = 0; r < ensemble.rows(); ++r) {
                    data.ensemble.emplace_back(ensemble[r], ensemble[r] + ensemble.cols());
                }
            }
        }
        if (all) {
            addGroups(data);
            data.namedBest = 3;
        }
        if (!loadings.empty()) data.loadings = readLoadings(loadings);
        vexa::saveSVGFigure(svgPath, data);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2 && args[0] == "basis") return makeBasis(args[1]);
        if (args.size() == 3 && args[0] == "compare") return compare(args[1], args[2]);
        if ((args.size() == 3 || args.size() == 4) && args[0] == "figure") {
            return figure(args[1], args[2], args.size() == 4 ? args[3] : "", false);
        }
        if (args.size() == 5 && args[0] == "figure" && args[4] == "all") {
            return figure(args[1], args[2], args[3], true);
        }
        if (args.size() == 6 && args[0] == "figure" && args[4] == "loadings") {
            return figure(args[1], args[2], args[3], false, args[5]);
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    std::cerr << "usage: basis DIR | compare NPZ TEXT | figure CSV SVG [BASIS [all | loadings "
                 "TABLE]]\n";
    return 64;
}
