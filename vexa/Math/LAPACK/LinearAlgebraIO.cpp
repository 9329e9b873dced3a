// Writing and reading the basis file. Reading refuses a file whose blocks do not fit
// together: such a basis would load, and then every projection would fail, or be made
// without the superposition the basis was computed with.
#include "vexa/Math/LAPACK/LinearAlgebraIO.h"

#include <string>

#include "vexa/Exception/Throwable.h"
#include "vexa/InputOutput/IOManipulations.h"
#include "vexa/InputOutput/IOUtilities.h"

namespace vexa {
namespace LAPACK {

namespace {

Matrix<double> readBlock(std::istream& in) {
    return readDSV<double>(in, ",", /*ch=*/true, /*allowRep=*/false, 0.0);
}

void writeBlock(std::ostream& out, const Matrix<double>& m) { writeDSV(out, m, ","); }

[[noreturn]] void refuse(const std::string& what) {
    throw IllegalArgumentException("Basis file does not fit together: " + what, "", "");
}

// The number of values of the mean: one per line. A mean of another shape belongs to no
// basis that projects structures given as columns.
SizeType meanLength(const Matrix<double>& avg) {
    if (avg.empty()) refuse("the mean (first block) is missing");
    if (avg.cols() != 1) {
        refuse("the mean has " + std::to_string(avg.cols()) + " values on a line, not one");
    }
    return avg.rows();
}

}  // namespace

void writePCAResults(std::ostream& out, const PCAResults<double>& p) {
    setDecimalPrecisionMax(out);
    for (const Matrix<double>* m : {&p.avg, &p.results, &p.svd.sDiag, &p.svd.u, &p.svd.v}) {
        writeBlock(out, *m);
        out << "\n";
    }
    out.flush();
}

std::ostream& writePCAResultsWithAlignment(std::ostream& out, const PCAResults<double>& p,
                                           const Matrix<double>& a) {
    writePCAResults(out, p);
    writeBlock(out, a);
    out.flush();
    return out;
}

std::ostream& writePCAResultsWithAlignment(std::ostream& out, const PCABasisSet& b) {
    return writePCAResultsWithAlignment(out, b.getBasisData(), b.getAligmentData());
}

PCAResults<double> loadPCAResults(std::istream& in) {
    PCAResults<double> p;
    p.avg = readBlock(in);
    p.results = readBlock(in);
    p.svd.sDiag = readBlock(in);
    p.svd.u = readBlock(in);
    p.svd.v = readBlock(in);

    const SizeType m = meanLength(p.avg);
    if (p.svd.u.empty()) refuse("the principal axes (fourth block) are missing");
    if (p.svd.u.rows() != m) {
        refuse("the principal axes have " + std::to_string(p.svd.u.rows()) +
               " coordinates but the mean has " + std::to_string(m));
    }
    return p;
}

PCABasisSet loadPCAResultsWithAlignment(std::istream& in) {
    PCAResults<double> results = loadPCAResults(in);
    Matrix<double> alignment = readBlock(in);
    // An absent block means a basis without superposition; a present one must be a whole
    // structure of the basis.
    if (!alignment.empty()) {
        const SizeType m = meanLength(results.avg);
        if (alignment.size() != m) {
            refuse("the alignment reference has " + std::to_string(alignment.size()) +
                   " coordinates but the mean has " + std::to_string(m));
        }
        if (m % 3 != 0) {
            refuse("the alignment reference has " + std::to_string(m) +
                   " coordinates, not three per atom");
        }
    }
    return PCABasisSet(results, alignment);
}

}  // namespace LAPACK
}  // namespace vexa
