// k-means: k-means++ seeds, then Lloyd's iterations. The points are read in place, never
// copied. Every step that may run on several threads works chunk by chunk (c_kMeansChunk
// points, or 4 k when that is more, so that the chunks' sums per group never take more memory
// than a quarter of the points; boundaries fixed by n and k alone) and writes only the chunk's own
// slots: a point's group and distance, the chunk's count of changed groups, the chunk's sums and
// counts per group. What is added up over chunks is added in chunk order on the calling thread, so
// the thread count changes the time only, never a bit of the result. The chunks are run by the
// library's parallel loop (parallelFor), on at most the run's thread limit.
#include "vexa/Math/Statistics/KMeans.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "vexa/Exception/Throwable.h"
#include "vexa/System/Threads.h"

namespace vexa {

namespace {

// Coordinates are refused beyond this size, so that no squared distance of up to millions of
// dimensions can overflow.
constexpr double c_largestCoordinate = 1e150;

inline double distance2(const double* a, const double* b, SizeType d) {
    double s = 0.0;
    for (SizeType j = 0; j < d; ++j) {
        const double t = a[j] - b[j];
        s += t * t;
    }
    return s;
}

[[noreturn]] void refuse(const std::string& why) {
    throw IllegalArgumentException("kMeans: " + why, "", "");
}

class Lloyd {
public:
    Lloyd(const double* p, SizeType np, SizeType nd, SizeType nk, SizeType nThreads)
        : x(p),
          n(np),
          d(nd),
          k(nk),
          threads(std::min(nThreads, threadLimit())),
          chunkPoints(std::max(c_kMeansChunk, 4 * nk)),
          chunks((np + chunkPoints - 1) / chunkPoints),
          centres(nk * nd, 0.0),
          assignment(np, c_noMember),
          dist(np, 0.0),
          chunkSum(chunks, 0.0),
          partial(chunks * nk * nd, 0.0),
          partialCount(chunks * nk, 0),
          changed(chunks, 0) {}

    // k-means++: the first seed uniform over the points, each next one drawn with a chance in
    // proportion to its squared distance from the nearest seed so far. dist[] holds those
    // distances; their total is the chunks' sums added in chunk order.
    void seed(std::uint64_t seedValue) {
        SplitMix64 random(seedValue);
        const SizeType first =
            std::min(n - 1, static_cast<SizeType>(random.uniform() * static_cast<double>(n)));
        setCentre(0, first);
        parallelFor(chunks, threads, [&](SizeType c) {
            double s = 0.0;
            for (SizeType i = begin(c); i < end(c); ++i) {
                dist[i] = distance2(point(i), point(first), d);
                s += dist[i];
            }
            chunkSum[c] = s;
        });
        for (SizeType g = 1; g < k; ++g) {
            double total = 0.0;
            for (SizeType c = 0; c < chunks; ++c) total += chunkSum[c];
            const SizeType pick = total > 0.0 ? drawn(random.uniform() * total) : unseen(g);
            setCentre(g, pick);
            parallelFor(chunks, threads, [&](SizeType c) {
                double s = 0.0;
                for (SizeType i = begin(c); i < end(c); ++i) {
                    dist[i] = std::min(dist[i], distance2(point(i), point(pick), d));
                    s += dist[i];
                }
                chunkSum[c] = s;
            });
        }
    }

    // Centres given by the caller, k x d row-major.
    void start(const double* given) { std::copy(given, given + k * d, centres.begin()); }

    // Every point to its nearest centre (ties: the lower group); returns the points that
    // changed their group, and leaves each chunk's sums and counts per group.
    SizeType assign() {
        parallelFor(chunks, threads, [&](SizeType c) {
            // The dimensions of most projections written out, so that the loops over them
            // unroll; the same operations in the same order as the general loop.
            switch (d) {
                case 1:
                    return assignChunk<1>(c);
                case 2:
                    return assignChunk<2>(c);
                case 3:
                    return assignChunk<3>(c);
                default:
                    return assignChunk<0>(c);
            }
        });
        SizeType moved = 0;
        for (SizeType c = 0; c < chunks; ++c) moved += changed[c];
        return moved;
    }

    // Each centre the mean of its group, from the chunks' sums in chunk order; returns the
    // sizes. An empty group keeps its centre.
    std::vector<SizeType> update() {
        std::vector<double> sums(k * d, 0.0);
        std::vector<SizeType> sizes(k, 0);
        for (SizeType c = 0; c < chunks; ++c) {
            const double* from = partial.data() + c * k * d;
            for (SizeType m = 0; m < k * d; ++m) sums[m] += from[m];
            for (SizeType g = 0; g < k; ++g) sizes[g] += partialCount[c * k + g];
        }
        for (SizeType g = 0; g < k; ++g) {
            if (sizes[g] == 0) continue;
            for (SizeType j = 0; j < d; ++j) {
                centres[g * d + j] = sums[g * d + j] / static_cast<double>(sizes[g]);
            }
        }
        return sizes;
    }

    // Each empty group, in order, takes the point farthest from its own centre, then from all
    // the reseeded centres before it (ties: the lowest index). Returns whether any was empty.
    bool reseed(const std::vector<SizeType>& sizes) {
        bool any = false;
        for (SizeType g = 0; g < k; ++g) {
            if (sizes[g] != 0) continue;
            any = true;
            SizeType far = c_noMember;
            double farDist = 0.0;
            for (SizeType i = 0; i < n; ++i) {
                if (dist[i] > farDist) {
                    farDist = dist[i];
                    far = i;
                }
            }
            // Only when every point sits on a centre, which k distinct points rule out.
            if (far == c_noMember) continue;
            setCentre(g, far);
            for (SizeType i = 0; i < n; ++i) {
                dist[i] = std::min(dist[i], distance2(point(i), point(far), d));
            }
        }
        return any;
    }

    KMeansGroups result(const std::vector<double>& scores) const {
        KMeansGroups out;
        out.assignment = assignment;
        out.centres = Matrix<double>(k, d);
        std::copy(centres.begin(), centres.end(), out.centres.begin());
        out.sizes.assign(k, 0);
        out.closest.assign(k, c_noMember);
        std::vector<double> closestDist(k, 0.0);
        for (SizeType i = 0; i < n; ++i) {
            const SizeType g = assignment[i];
            ++out.sizes[g];
            const double dg = distance2(point(i), centres.data() + g * d, d);
            if (out.closest[g] == c_noMember || dg < closestDist[g]) {
                out.closest[g] = i;
                closestDist[g] = dg;
            }
        }
        if (scores.empty()) return out;
        out.best.assign(k, c_noMember);
        for (SizeType i = 0; i < n; ++i) {
            if (!std::isfinite(scores[i])) continue;
            const SizeType g = assignment[i];
            if (out.best[g] == c_noMember || scores[i] < scores[out.best[g]]) out.best[g] = i;
        }
        return out;
    }

private:
    // The assignment of chunk c, with D dimensions (0: d, known at run time only).
    template <SizeType D>
    void assignChunk(SizeType c) {
        const SizeType nd = D != 0 ? D : d;
        double* sums = partial.data() + c * k * nd;
        SizeType* counts = partialCount.data() + c * k;
        std::fill(sums, sums + k * nd, 0.0);
        std::fill(counts, counts + k, SizeType{0});
        const double* centre = centres.data();
        SizeType moved = 0;
        for (SizeType i = begin(c); i < end(c); ++i) {
            const double* xi = x + i * nd;
            SizeType nearest = 0;
            double nearestDist = distance2(xi, centre, nd);
            for (SizeType g = 1; g < k; ++g) {
                const double dg = distance2(xi, centre + g * nd, nd);
                if (dg < nearestDist) {
                    nearestDist = dg;
                    nearest = g;
                }
            }
            if (assignment[i] != nearest) ++moved;
            assignment[i] = nearest;
            dist[i] = nearestDist;
            double* to = sums + nearest * nd;
            for (SizeType j = 0; j < nd; ++j) to[j] += xi[j];
            ++counts[nearest];
        }
        changed[c] = moved;
    }

    const double* point(SizeType i) const { return x + i * d; }
    SizeType begin(SizeType c) const { return c * chunkPoints; }
    SizeType end(SizeType c) const { return std::min(n, (c + 1) * chunkPoints); }

    void setCentre(SizeType g, SizeType i) {
        std::copy(point(i), point(i) + d, centres.begin() + static_cast<std::ptrdiff_t>(g * d));
    }

    // The point where the running total of dist[] first passes `u`, found chunk by chunk;
    // when rounding runs past the end, the last point with a distance.
    SizeType drawn(double u) const {
        double before = 0.0;
        SizeType c = 0;
        while (c + 1 < chunks && !(before + chunkSum[c] > u)) before += chunkSum[c++];
        while (c > 0 && chunkSum[c] == 0.0) before -= chunkSum[--c];
        const double rest = u - before;
        double s = 0.0;
        SizeType last = c_noMember;
        for (SizeType i = begin(c); i < end(c); ++i) {
            if (dist[i] == 0.0) continue;
            s += dist[i];
            last = i;
            if (s > rest) return i;
        }
        return last;
    }

    // With every squared distance 0 (they can also underflow), the first point that differs
    // from the `g` seeds so far; none: there are only g distinct points.
    SizeType unseen(SizeType g) const {
        for (SizeType i = 0; i < n; ++i) {
            bool seen = false;
            for (SizeType s = 0; s < g && !seen; ++s) {
                seen = std::equal(point(i), point(i) + d,
                                  centres.begin() + static_cast<std::ptrdiff_t>(s * d));
            }
            if (!seen) return i;
        }
        refuse(std::to_string(k) + " groups cannot be formed of " + std::to_string(g) +
               " distinct points");
    }

    const double* x;
    SizeType n;
    SizeType d;
    SizeType k;
    SizeType threads;
    SizeType chunkPoints;
    SizeType chunks;
    std::vector<double> centres;
    std::vector<SizeType> assignment;
    std::vector<double> dist;
    std::vector<double> chunkSum;
    std::vector<double> partial;
    std::vector<SizeType> partialCount;
    std::vector<SizeType> changed;
};

// The checks that both starts share.
void checkArguments(const double* points, SizeType n, SizeType d, SizeType k,
                    const std::vector<double>& scores, const KMeansSettings& settings) {
    if (k == 0) refuse("no group asked for (k = 0)");
    if (n == 0) refuse("no points to group");
    if (d == 0) refuse("the points have no coordinates");
    if (settings.threads == 0) refuse("no thread to run on (threads = 0)");
    if (!scores.empty() && scores.size() != n) {
        refuse(std::to_string(scores.size()) + " scores given for " + std::to_string(n) +
               " points");
    }
    if (k > n) {
        refuse(std::to_string(k) + " groups cannot be formed of " + std::to_string(n) +
               (n == 1 ? " point" : " points"));
    }
    for (SizeType m = 0; m < n * d; ++m) {
        if (!(std::fabs(points[m]) <= c_largestCoordinate)) {
            refuse("point " + std::to_string(m / d) +
                   " has a coordinate that is not finite or beyond 1e150 in size");
        }
    }
}

// Lloyd's iterations from the centres `lloyd` holds.
KMeansGroups iterate(Lloyd& lloyd, const std::vector<double>& scores,
                     const KMeansSettings& settings) {
    lloyd.assign();
    SizeType iterations = 0;
    bool converged = false;
    while (iterations < settings.maxIterations) {
        const bool hadEmpty = lloyd.reseed(lloyd.update());
        ++iterations;
        if (lloyd.assign() == 0 && !hadEmpty) {
            converged = true;
            break;
        }
    }
    // The centres of the groups as they end (the same numbers when the last step moved none).
    lloyd.update();
    KMeansGroups out = lloyd.result(scores);
    out.iterations = iterations;
    out.converged = converged;
    return out;
}

}  // namespace

KMeansGroups kMeans(const double* points, SizeType n, SizeType d, SizeType k,
                    const std::vector<double>& scores, const KMeansSettings& settings) {
    checkArguments(points, n, d, k, scores, settings);
    Lloyd lloyd(points, n, d, k, settings.threads);
    lloyd.seed(settings.seed);
    return iterate(lloyd, scores, settings);
}

KMeansGroups kMeans(const Matrix<double>& points, SizeType k, const std::vector<double>& scores,
                    const KMeansSettings& settings) {
    return kMeans(points.getData(), points.rows(), points.cols(), k, scores, settings);
}

KMeansGroups kMeansFrom(const double* points, SizeType n, SizeType d, const Matrix<double>& centres,
                        const std::vector<double>& scores, const KMeansSettings& settings) {
    const SizeType k = centres.rows();
    checkArguments(points, n, d, k, scores, settings);
    if (centres.cols() != d) {
        refuse("centres of " + std::to_string(centres.cols()) +
               " coordinates given for points of " + std::to_string(d));
    }
    for (const double c : centres) {
        if (!(std::fabs(c) <= c_largestCoordinate)) {
            refuse("a centre has a coordinate that is not finite or beyond 1e150 in size");
        }
    }
    Lloyd lloyd(points, n, d, k, settings.threads);
    lloyd.start(centres.getData());
    return iterate(lloyd, scores, settings);
}

}  // namespace vexa
