// The Python module korvane: the program's basis and projections as numpy arrays, for the
// scripts and notebooks of users of ProDy, MDAnalysis or MDTraj. It runs the program's own
// code rather than a second road to the same numbers: the options become a configuration with
// the command line's keys (so a cut or a thread count is read, checked and refused with the
// program's words), the ensemble is read and checked by readEnsembleCut, the basis computed by
// computePCA, loaded and saved by the basis file's readers and writers, and every structure is
// projected by a StructureProjector, as the results table's rows are.
//
// The arrays of a basis view the matrices of the basis object (row-major, so their strides are
// the matrices' own), with the object as their base: no copy is made however large the basis,
// and the object lives as long as any view of it. They are read-only, for the basis's blocks
// are the projection's too.
//
// Python's lock is released while the structures are read, the basis decomposed and the
// structures projected, so that a notebook stays responsive and Python threads run beside.
// Every failure comes back as a Python exception whose message is the first line of the
// program's report ("IllegalArgumentException: ..."): an IOException as OSError, an
// IllegalArgumentException as ValueError, any other failure as RuntimeError.
#include <algorithm>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Korvane/CommandLine.h"
#include "Korvane/Ensemble.h"
#include "Korvane/Outputs.h"

#include "vexa/Exception/Throwable.h"
#include "vexa/InputOutput/CLInterface.h"
#include "vexa/InputOutput/IOManipulations.h"
#include "vexa/Math/LAPACK/LinearAlgebraIO.h"
#include "vexa/Math/LAPACK/PCABasisNPZ.h"
#include "vexa/Math/LAPACK/PCABasisSet.h"
#include "vexa/Math/Matrix.h"
#include "vexa/Molecular/PDB/LAPACK/ProteinTools.h"
#include "vexa/ROSETTA/Score.h"
#include "vexa/System/File.h"
#include "vexa/System/Threads.h"

namespace py = pybind11;
using namespace vexa;
using namespace korvane;

namespace {

// A basis with the cut its structures were cut to, which its projections take unless told
// otherwise; a loaded basis's file holds no cut, so its projections take whole structures.
struct Basis {
    LAPACK::PCABasisSet set;
    StructureCut cut;
};

// The options of a call as the command line's keys, each only when given.
struct Options {
    std::optional<std::string> residues, chain, filter;
    std::optional<long long> start, end, threads, dim;
};

CLargs configurationOf(const Options& o, const char* filterKey) {
    CLargs args;
    if (o.residues) args.setOption("protein::residues", *o.residues);
    if (o.chain) args.setOption("protein::chain", *o.chain);
    if (o.start) args.setOption("protein::start", std::to_string(*o.start));
    if (o.end) args.setOption("protein::end", std::to_string(*o.end));
    if (o.threads) args.setOption("run::threads", std::to_string(*o.threads));
    if (o.dim) args.setOption("PCA::dim", std::to_string(*o.dim));
    if (o.filter) args.setOption(filterKey, *o.filter);
    return args;
}

bool cutGiven(const Options& o) { return o.residues || o.chain || o.start || o.end; }

// The structures of `files`: a directory is listed as the program lists its directory of
// `filterKey` (by `rule`, or by the pattern of `filter`), a path is one structure, a sequence
// of paths is those structures in its order.
std::vector<File> filesOf(const py::object& files, const CLargs& args, const char* filterKey,
                          const char* rule, String& place) {
    py::module_ os = py::module_::import("os");
    std::vector<File> out;
    if (py::isinstance<py::str>(files) || py::hasattr(files, "__fspath__")) {
        const std::string path = py::str(os.attr("fspath")(files));
        const File f(path);
        place = f.getPath();
        if (f.isDirectory()) return listEntries(args, f, filterKey, rule);
        out.push_back(f);
        return out;
    }
    for (const py::handle item : files)
        out.emplace_back(std::string(py::str(os.attr("fspath")(item))));
    if (out.empty()) throw IllegalArgumentException("No structure files were given", "", "");
    place = "the " + std::to_string(out.size()) + " files given";
    return out;
}

// The run's thread count ("run::threads", all the cores by default), set as the run's limit.
SizeType threadsOf(const CLargs& args) {
    const SizeType threads = readThreadCount(args);
    setThreadLimit(threads);
    return threads;
}

// A read-only numpy array over `m`'s elements, `m` held by the Python object `owner`; a
// vector (`flat`) for a mean or a row of singular values.
py::array viewOf(const Matrix<double>& m, const py::object& owner, bool flat) {
    const auto d = static_cast<py::ssize_t>(sizeof(double));
    const auto rows = static_cast<py::ssize_t>(m.rows());
    const auto cols = static_cast<py::ssize_t>(m.cols());
    py::array a = flat ? py::array_t<double>({rows * cols}, {d}, m.begin(), owner)
                       : py::array_t<double>({rows, cols}, {cols * d, d}, m.begin(), owner);
    a.attr("setflags")(py::arg("write") = false);
    return a;
}

std::shared_ptr<Basis> compute(const py::object& files, const Options& o) {
    const CLargs args = configurationOf(o, "PCA::filter");
    auto basis = std::make_shared<Basis>();
    basis->cut = readCut(args);
    const SizeType threads = threadsOf(args);
    String place;
    const std::vector<File> list = filesOf(files, args, "PCA::filter", c_ensembleRule, place);
    py::gil_scoped_release unlocked;
    std::ostringstream stages;  // the program's stage lines, which a notebook does without
    basis->set = LAPACK::computePCA(readEnsembleCut(list, threads, basis->cut, place, stages));
    releaseIdleBlasThreads();
    return basis;
}

std::shared_ptr<Basis> load(const std::string& path) {
    auto basis = std::make_shared<Basis>();
    py::gil_scoped_release unlocked;
    if (LAPACK::isNPZPath(path)) {
        basis->set = LAPACK::loadPCABasisNPZ(path);
    } else {
        basis->set = LAPACK::loadPCAResultsWithAlignment(openForReading(File(path)));
    }
    return basis;
}

void save(const Basis& basis, const std::string& path) {
    py::gil_scoped_release unlocked;
    if (LAPACK::isNPZPath(path)) {
        LAPACK::writePCABasisNPZ(path, basis.set);
        return;
    }
    OutputBeside out{File(path)};
    setDecimalPrecisionMax(out.stream());
    LAPACK::writePCAResultsWithAlignment(out.stream(), basis.set);
    out.commit();
}

// What became of one structure to project.
struct Projected {
    bool projected = false;
    Matrix<double> values;
    std::string reason;
    String warning;
};

py::tuple project(const Basis& basis, const py::object& files, const Options& o) {
    const CLargs args = configurationOf(o, "data::filter");
    const StructureCut cut = cutGiven(o) ? readCut(args) : basis.cut;
    const SizeType threads = threadsOf(args);
    String place;
    const std::vector<File> list = filesOf(files, args, "data::filter", c_dataRule, place);
    std::vector<Projected> done(list.size());
    SizeType kept = 0;  // the components of the basis as cut
    {
        py::gil_scoped_release unlocked;
        // The basis cut to "PCA::dim" components is a copy, for the basis's views stay whole;
        // without the option the basis itself.
        std::optional<LAPACK::PCABasisSet> cutCopy;
        if (o.dim) {
            cutCopy = basis.set;
            cutCopy->reduceDimensionality(wholeNumberOption(args, "PCA::dim"));
        }
        const LAPACK::PCABasisSet& cutBasis = cutCopy ? *cutCopy : basis.set;
        const SizeType workers = std::max<SizeType>(1, std::min<SizeType>(threads, list.size()));
        parallelFor(workers, workers, [&](SizeType w) {
            StructureProjector projector(cut, cutBasis);
            for (SizeType i = w; i < list.size(); i += workers) {
                Projected& p = done[i];
                try {
                    p.values = projector.project(list[i], structureName(list[i]), p.warning);
                    p.projected = true;
                } catch (...) {
                    p.reason = reasonOf(std::current_exception());
                }
            }
        });
        // What the reader's rules dropped, in listing order, as the program writes it.
        for (const Projected& p : done) {
            if (!p.warning.empty()) std::cerr << p.warning << "\n";
        }
        kept = cutBasis.dimensionality();
    }
    py::list names;
    py::list skipped;
    SizeType rows = 0;
    for (const Projected& p : done) {
        if (!p.projected) continue;
        // As the table's rows: the components that have singular values.
        kept = std::min<SizeType>(kept, p.values.size());
        ++rows;
    }
    py::array_t<double> scores({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(kept)});
    double* row = scores.mutable_data();
    for (SizeType i = 0; i < list.size(); ++i) {
        const Projected& p = done[i];
        if (!p.projected) {
            skipped.append(py::make_tuple(std::string(list[i].getPath()), p.reason));
            continue;
        }
        names.append(py::str(structureName(list[i])));
        row = std::copy(p.values.begin(), p.values.begin() + kept, row);
    }
    return py::make_tuple(names, scores, skipped);
}

py::dict readScores(const std::string& path, const std::optional<std::string>& column) {
    std::vector<std::pair<String, double>> read;
    {
        py::gil_scoped_release unlocked;
        const File file(path);
        std::fstream& in = openForReading(file);
        if (column) {
            for (const ROSETTA::ColumnScore& s :
                 ROSETTA::readScoreColumn(in, *column, std::cerr, file.getPath()))
                read.emplace_back(s.description, s.value);
        } else {
            for (const ROSETTA::Score& s : ROSETTA::readAllScores(in, std::cerr, file.getPath()))
                read.emplace_back(s.description, s.total_score);
        }
    }
    py::dict scores;
    for (const auto& [name, value] : read) scores[py::str(name)] = value;
    return scores;
}

// The shares of the variance of each component: its squared singular value over their sum;
// zeros when the structures do not differ.
py::array_t<double> varianceExplained(const Basis& basis) {
    const Matrix<double>& s = basis.set.getBasisData().svd.sDiag;
    double total = 0;
    for (double sigma : s) total += sigma * sigma;
    py::array_t<double> shares(static_cast<py::ssize_t>(s.size()));
    double* out = shares.mutable_data();
    for (double sigma : s) *out++ = total > 0 ? sigma * sigma / total : 0.0;
    return shares;
}

void raiseAsPython(std::exception_ptr failure) {
    if (!failure) return;
    const std::string message = reasonOf(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const IOException&) {
        PyErr_SetString(PyExc_OSError, message.c_str());
    } catch (const IllegalArgumentException&) {
        PyErr_SetString(PyExc_ValueError, message.c_str());
    } catch (const Throwable&) {
        PyErr_SetString(PyExc_RuntimeError, message.c_str());
    } catch (const std::bad_alloc&) {
        PyErr_SetString(PyExc_MemoryError, message.c_str());
    } catch (const py::builtin_exception&) {
        throw;  // pybind11's own, for its translator
    } catch (const py::error_already_set&) {
        throw;
    } catch (const std::exception&) {
        PyErr_SetString(PyExc_RuntimeError, message.c_str());
    }
}

}  // namespace

PYBIND11_MODULE(korvane, m) {
    m.doc() =
        "Korvane's PCA of protein structure ensembles as numpy arrays: the basis of an "
        "ensemble (computed or loaded), its blocks, and the projections of structures.";
    m.attr("__version__") = KORVANE_VERSION;
    py::register_exception_translator(raiseAsPython);

    py::class_<Basis, std::shared_ptr<Basis>> basis(m, "Basis", R"(A PCA basis of an ensemble.

Computed from structures (Basis.compute) or loaded from a basis file (Basis.load). Its arrays
are read-only views of the basis's own memory, no copies: mean (3N,), axes (3N, k),
singular_values (k,), scores (structures, k) and reference (3N,); variance_explained is
computed on each access. labels names the atoms where the basis has them (an .npz basis
saved by the program), and is None otherwise.)");
    basis.def_static(
        "compute",
        [](const py::object& files, std::optional<std::string> residues,
           std::optional<long long> start, std::optional<long long> end,
           std::optional<std::string> chain, std::optional<long long> threads,
           std::optional<std::string> filter) {
            Options o;
            o.residues = std::move(residues);
            o.start = start;
            o.end = end;
            o.chain = std::move(chain);
            o.threads = threads;
            o.filter = std::move(filter);
            return compute(files, o);
        },
        py::arg("files"), py::kw_only(), py::arg("residues") = py::none(),
        py::arg("start") = py::none(), py::arg("end") = py::none(), py::arg("chain") = py::none(),
        py::arg("threads") = py::none(), py::arg("filter") = py::none(),
        R"(The basis of the structures of `files`, cut as the command line cuts them.

files: a directory (its entries whose names contain ".output", in byte order, or those that
    match the shell pattern `filter`, as PCA::files and PCA::filter), one structure file, or a
    sequence of structure files in their order.
residues: the atoms kept, e.g. "N, CA, C, O" (protein::residues); all when None.
start, end: the first and last residue kept (protein::start, protein::end).
chain: the chain read (protein::chain); the first block of every file when None.
threads: the threads that read the structures (run::threads); all the cores when None.
Raises OSError, ValueError or RuntimeError with the program's message.)");
    basis.def_static("load", &load, py::arg("path"),
                     R"(The basis of the basis file `path`: a NumPy archive when its name ends
".npz", otherwise the text basis file. Its cut is unknown: projections take whole structures
unless given a cut.)");
    basis.def("save", &save, py::arg("path"),
              R"(Writes the basis to `path` as the program does: a NumPy archive when the name
ends ".npz", otherwise the text basis file, written beside as "<path>.partial" and renamed
into place.)");
    basis.def(
        "project",
        [](const Basis& b, const py::object& files, std::optional<long long> dim,
           std::optional<long long> threads, std::optional<std::string> residues,
           std::optional<long long> start, std::optional<long long> end,
           std::optional<std::string> chain, std::optional<std::string> filter) {
            Options o;
            o.dim = dim;
            o.threads = threads;
            o.residues = std::move(residues);
            o.start = start;
            o.end = end;
            o.chain = std::move(chain);
            o.filter = std::move(filter);
            return project(b, files, o);
        },
        py::arg("files"), py::kw_only(), py::arg("dim") = py::none(),
        py::arg("threads") = py::none(), py::arg("residues") = py::none(),
        py::arg("start") = py::none(), py::arg("end") = py::none(), py::arg("chain") = py::none(),
        py::arg("filter") = py::none(),
        R"(Projects the structures of `files` onto the basis: (names, scores, skipped).

files: a directory (its entries whose names contain "output", in byte order, or those that
    match the shell pattern `filter`, as data::dir and data::filter), one structure file, or a
    sequence of structure files in their order.
dim: the components kept (PCA::dim); all when None.
threads: the threads that read and project (run::threads); all the cores when None.
residues, start, end, chain: the cut, as in compute; the cut the basis was computed with
    when none is given (whole structures for a loaded basis).
names: the structures projected, named as the results table names them; scores: an N x d
array, one row per name; skipped: (path, reason) of every structure that could not be read,
cut or projected, in listing order.)");
    basis.def_property_readonly(
        "mean",
        [](const py::object& self) {
            return viewOf(self.cast<const Basis&>().set.getBasisData().avg, self, true);
        },
        "The mean structure's coordinates, x, y, z of every atom (3N,).");
    basis.def_property_readonly(
        "axes",
        [](const py::object& self) {
            return viewOf(self.cast<const Basis&>().set.getBasisData().svd.u, self, false);
        },
        "The principal axes, one column per component (3N, k).");
    basis.def_property_readonly(
        "singular_values",
        [](const py::object& self) {
            return viewOf(self.cast<const Basis&>().set.getBasisData().svd.sDiag, self, true);
        },
        "The singular values of the components, largest first (k,).");
    basis.def_property_readonly(
        "scores",
        [](const py::object& self) {
            return viewOf(self.cast<const Basis&>().set.getBasisData().results, self, false);
        },
        "The scores of the ensemble's structures, one row per structure (structures, k).");
    basis.def_property_readonly(
        "reference",
        [](const py::object& self) {
            return viewOf(self.cast<const Basis&>().set.getAligmentData(), self, true);
        },
        "The superposition reference every projected structure is fitted on (3N,).");
    basis.def_property_readonly("variance_explained", &varianceExplained,
                                "The share of the variance of each component, 0 to 1 (k,).");
    basis.def_property_readonly(
        "labels",
        [](const Basis& b) -> py::object {
            const LAPACK::PCABasisSet::Labels& l = b.set.labels();
            if (l.empty()) return py::none();
            py::dict d;
            d["chain"] = py::array(py::cast(l.chain));
            d["residue_number"] = py::array(py::cast(l.residueNumber));
            d["insertion_code"] = py::array(py::cast(l.insertionCode));
            d["residue_name"] = py::array(py::cast(l.residueName));
            d["atom_name"] = py::array(py::cast(l.atomName));
            py::dict cut;
            for (const auto& kv : l.cut) cut[py::str(kv.first)] = py::str(kv.second);
            d["cut"] = cut;
            return std::move(d);
        },
        "The names of the basis's atoms, one of each per atom, as a dict of numpy arrays "
        "(chain, residue_number, insertion_code, residue_name, atom_name) with the cut's "
        "options (cut), where the basis has them (an .npz basis saved by this version); "
        "None otherwise (a text basis file, or a basis computed here).");
    basis.def_property_readonly(
        "dimensionality", [](const Basis& b) { return b.set.dimensionality(); },
        "The number of components.");

    m.def("read_scores", &readScores, py::arg("path"), py::kw_only(),
          py::arg("column") = py::none(),
          R"(The scores of the Rosetta score file `path`: {description: score}, in the file's
order, a later record of a name replacing an earlier. column: the score file's column read
(protein::rosetta::score_column); the total score when None.)");
}
