// The run's figure: one self-contained SVG file with three panels, the projected structures
// on PC1 against PC2 coloured by total score (viridis, with a colour bar), the total score
// against PC1 (without a score file: the distribution of PC1, a histogram), and the share of
// the variance of the first components (scree plot, its legend below the frame where the
// running total cannot reach). Written by the program itself, so a user needs nothing else to
// look at a run.
//
// What the data may add to the PC1-PC2 panel, each drawn only when given: the ensemble's own
// structures as a faint layer behind the decoys, an outline in one colour per group around
// the points of each group, and the names, in text beside their points, of the best-scored
// structures and of each group's best-scored member.
//
// With the per-residue loadings, a fourth panel as wide as the three spans a row of its own
// below them (the picture grows by that row only then): the share of PC1 to PC3 of each
// residue along the sequence, in the loadings table's order, one line per component, the
// chains parted by dashed lines, residue numbers thinned to stay readable and the legend below
// the frame, where no share can reach.
//
// The file is meant to be read back as well as looked at: every panel is a
// <g class="panel" id="..."> whose attributes data-ax, data-bx, data-ay and data-by give its
// linear map from data to the picture (x_px = ax + bx * x, y_px = ay + by * y). Points lie in
// <g class="points ..."> groups, one group per colour. Up to c_maxNamedPoints structures each
// is a <circle> with its name in a <title> (a tooltip); larger sets draw each group as one
// <path class="dots"> of round dots, "M x y h0" per point, which opens many times faster.
#ifndef VEXA_INPUTOUTPUT_SVGFIGURE_H
#define VEXA_INPUTOUTPUT_SVGFIGURE_H

#include <ostream>
#include <string>
#include <vector>

#include "vexa/Definitions/Types.h"

namespace vexa {

/// Above this many drawable structures, points carry no name: the file stays small.
constexpr SizeType c_maxNamedPoints = 2000;
/// The scree plot shows at most this many components.
constexpr SizeType c_screeComponents = 10;
/// The histogram of PC1 has at most this many bins.
constexpr SizeType c_maxHistogramBins = 50;
/// A row in no group.
constexpr SizeType c_noGroup = static_cast<SizeType>(-1);

/// One projected structure: its coordinates on the components (in Angstrom) and its total
/// score. A NaN or infinite coordinate or score is not drawn.
struct FigureRow {
    std::string name;
    std::vector<double> pcs;
    double score = 0.0;
    bool hasScore = false;
};

/// One residue of the loadings panel, as a row of the loadings table: its chain (code 0:
/// none), its number and the share of each component, PC1 first.
struct FigureResidue {
    char chain = '\0';
    SizeType number = 0;
    std::vector<double> shares;
};

/// The loadings panel draws at most this many components.
constexpr SizeType c_loadingPanelComponents = 3;

struct FigureData {
    std::vector<FigureRow> rows;
    /// The basis's singular values, all of them where available: the shares of the variance
    /// are taken of their sum of squares.
    std::vector<double> singularValues;
    /// A score file was given: points are coloured, and those without a score drawn hollow.
    bool scoresGiven = false;
    /// The score file's column that the scores are, as the titles name it; empty: the total
    /// score, in Rosetta energy units.
    std::string scoreName;
    /// The ensemble's structures on the components (as FigureRow::pcs), drawn faintly behind
    /// the decoys for context; empty: not drawn.
    std::vector<std::vector<double>> ensemble;
    /// The group of each row (0, 1, ...; c_noGroup or past the end: none), drawn as an outline
    /// of the group's colour around the row's point, with the name of each group's best-scored
    /// member (lowest score, ties the first row) beside it; empty: no groups.
    std::vector<SizeType> groups;
    /// How many of the best-scored structures (lowest scores, ties the first rows) are named
    /// beside their points; 0: none.
    SizeType namedBest = 0;
    /// The residues of the loadings table in its order, drawn as a panel of the shares of
    /// their first c_loadingPanelComponents components; empty: no panel, and the figure is
    /// what it is without it.
    std::vector<FigureResidue> loadings;
};

/// True when `path` ends in ".svg".
bool isSVGPath(const std::string& path);

/// IllegalArgumentException naming `key` unless `path` ends in ".svg".
void checkFigurePath(const std::string& key, const std::string& path);

/// Writes the figure. Never writes a non-finite number.
void writeSVGFigure(std::ostream& out, const FigureData& data);

/// Writes the figure to the file `path`, replacing it; IOException naming the file when it
/// cannot be written.
void saveSVGFigure(const std::string& path, const FigureData& data);

}  // namespace vexa

#endif  // VEXA_INPUTOUTPUT_SVGFIGURE_H
