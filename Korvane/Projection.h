// The projection of the structures to plot onto the basis and its results table: the rows of
// the projected structures, written in listing order whatever the number of threads, with the
// Rosetta score of each (the total, or the column chosen) and the messages of the structures
// skipped in their places, and the extremes of each component gathered as the rows are
// written. The stage gives back its counts rather than telling them, so that the run sequence
// announces every stage in one place.
#ifndef KORVANE_PROJECTION_H
#define KORVANE_PROJECTION_H

#include <vector>

#include "Korvane/Ensemble.h"
#include "Korvane/Extremes.h"
#include "Korvane/Listing.h"

#include "vexa/AbstractData/Hashable.h"
#include "vexa/Definitions/Types.h"
#include "vexa/InputOutput/SVGFigure.h"
#include "vexa/Math/LAPACK/PCABasisSet.h"
#include "vexa/ROSETTA/Score.h"
#include "vexa/System/File.h"
#include "vexa/Util/RString.h"

namespace korvane {

typedef vexa::ROSETTA::ScoreJoin ScoreTable;

// What the projection needs from outside, found before the basis is computed.
struct ProjectionInputs {
    std::vector<Entry> dataFiles;  // this shard's slice of the listing of "data::dir"
    bool wholeListing = true;      // no "run::shard": the slice is the whole listing
    vexa::File table;              // "PCA_Projection_Results.csv" in "output::dir"
    vexa::File extremesTable;      // "PCA_Extremes.csv" beside it
    StructureScores scores;
    bool withScores = false;
    bool scoreFileGiven = false;  // "protein::rosetta::score_file"
    // The listing holds structures of silent files, scored by their own records.
    bool silentScores = false;
    vexa::RString scoreColumn;  // "protein::rosetta::score_column"; empty: the total score
};

// What the projection stage did, for the run to tell.
struct ProjectionCounts {
    SizeType listed = 0;     // the structures of the listing (of the shard's slice)
    SizeType projected = 0;  // the rows written
    SizeType scored = 0;     // the rows joined with a score
    SizeType bySuffix = 0;   // of those, the rows joined with the record "<name>_dddd"
    bool tableKept = true;   // false: no structure of the listing could be projected
};

// The projection stage: the structures of `inputs` read, cut and projected on `threads`
// threads, their rows written to the results table in listing order and announced on the
// output stream, the structures skipped with their reason on the error stream. When the
// listing held structures and none could be projected, the previous table is left as it was
// (`tableKept` false). A shard cannot tell that of the whole listing: its slice may be all
// skipped while the others project, so it writes its table of no rows like an empty slice,
// for the merge. With `figureRows`, every row is also kept there for the figure; with
// `extremes`, every row is also added there.
ProjectionCounts projectStructures(const ProjectionInputs& inputs, const StructureCut& cut,
                                   const vexa::LAPACK::PCABasisSet& basisSet, SizeType threads,
                                   std::vector<vexa::FigureRow>* figureRows, ExtremeRows* extremes);

}  // namespace korvane

#endif  // KORVANE_PROJECTION_H
