// Groups of points by k-means, for taking the best structure of each group of an ensemble's
// projections (as gmx cluster, MDAnalysis encore or bio3d hclust do for their users).
//
// The result is the same on every machine and for every thread count, bit for bit:
// - the seeds are drawn by k-means++ from SplitMix64, a generator written out here (the
//   standard library's distributions differ between implementations), with a fixed seed;
// - the assignment step may run on several threads, but the sums of each group are formed per
//   chunk of c_kMeansChunk points (fixed boundaries) and the chunks' partial sums added in
//   chunk order, so no sum depends on how the chunks were shared out;
// - every tie goes to the lowest index (the nearer of two equally near centres, the member of
//   a group, the point a seed or a reseed takes).
// Lloyd's iterations stop when no point changes its group, or after the cap. A group left
// empty takes, as its new centre, the point farthest from the centre it belongs to; with
// several empty groups each next one takes the point farthest from all the centres so far.
#ifndef VEXA_MATH_STATISTICS_KMEANS_H
#define VEXA_MATH_STATISTICS_KMEANS_H

#include <cstdint>
#include <limits>
#include <vector>

#include "vexa/Definitions/Types.h"
#include "vexa/Math/Matrix.h"

namespace vexa {

/// Points per chunk of the assignment step, the unit of work of a thread and of the sums (4 k
/// when that is more).
constexpr SizeType c_kMeansChunk = 8192;
/// The seed of the generator unless another is asked for.
constexpr std::uint64_t c_kMeansSeed = 0x4b6f7276616e65ULL;
/// A group without a member to name (no finite score among its members, or no member).
constexpr SizeType c_noMember = std::numeric_limits<SizeType>::max();

/// SplitMix64 (Steele, Lea and Flood 2014, as in Vigna's reference code): a 64-bit state that
/// steps by a fixed odd constant, each output a mix of the state. Small, fast and the same
/// everywhere; seed 0 starts 0xe220a8397b1dcdaf, 0x6e789e6aa1b965f4, 0x06c45d188009454f.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    /// A double in [0, 1): the output's upper 53 bits.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

private:
    std::uint64_t state;
};

struct KMeansSettings {
    /// Threads of the assignment step and of the seeding's distances, the caller's among them;
    /// at most the process's thread limit (threadLimit, vexa/System/Threads.h).
    SizeType threads = 1;
    /// Lloyd iterations at most; 0 keeps the seeds' groups.
    SizeType maxIterations = 300;
    std::uint64_t seed = c_kMeansSeed;
};

struct KMeansGroups {
    /// The group of each point, 0 .. k-1.
    std::vector<SizeType> assignment;
    /// k x d: the mean of each group's members.
    Matrix<double> centres;
    /// The members of each group. None is empty once the iterations have converged.
    std::vector<SizeType> sizes;
    /// For each group the member nearest its centre (ties: the lowest index).
    std::vector<SizeType> closest;
    /// For each group the member with the lowest finite score (ties: the lowest index), or
    /// c_noMember; empty when no scores were given.
    std::vector<SizeType> best;
    /// Lloyd iterations run, and whether the last one changed no group.
    SizeType iterations = 0;
    bool converged = false;
};

/// k-means of the n points of `points`, row-major n x d (row i is point i). `scores` is empty
/// or holds one score per point (NaN or infinite: none) for `best`. IllegalArgumentException
/// when k is 0, there are no points or no coordinates, a coordinate is not finite, `scores`
/// has another length, threads is 0, the points' squared distances overflow, or k exceeds the
/// number of distinct points (k is never reduced behind the caller's back).
KMeansGroups kMeans(const double* points, SizeType n, SizeType d, SizeType k,
                    const std::vector<double>& scores = {},
                    const KMeansSettings& settings = KMeansSettings());

/// The same for the rows of a matrix.
KMeansGroups kMeans(const Matrix<double>& points, SizeType k,
                    const std::vector<double>& scores = {},
                    const KMeansSettings& settings = KMeansSettings());

/// Lloyd's iterations from the caller's centres (k x d, k the rows), as from an earlier run
/// or a reference set, instead of k-means++ seeds; the same checks, and IllegalArgumentException
/// when a centre has another dimension or a coordinate that is not finite. A group can stay
/// empty only when no point is left off the centres to take for it.
KMeansGroups kMeansFrom(const double* points, SizeType n, SizeType d, const Matrix<double>& centres,
                        const std::vector<double>& scores = {},
                        const KMeansSettings& settings = KMeansSettings());

}  // namespace vexa

#endif  // VEXA_MATH_STATISTICS_KMEANS_H
