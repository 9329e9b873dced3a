// Writing the figure. Points are grouped by colour, so a colour is written once per group,
// coordinates are rounded to a tenth of a pixel, and large sets are drawn as one path of dots
// per group: with 100,000 structures the file is under 3 MB and a browser draws it in under
// two seconds. Points with low (good) scores are drawn last, on top, because those are the
// structures a user looks for. The loadings panel places residues by their place in the
// table, not by number, so that a chain's break or a gap in the numbering takes no room, and
// marks a chain's break with a dashed line instead.
#include "vexa/InputOutput/SVGFigure.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "vexa/Exception/Throwable.h"

namespace vexa {

namespace {

// Values beyond this are taken as broken input, not as coordinates or scores to draw: their
// differences could overflow, and no structure is that large.
constexpr double c_largestDrawable = 1e15;
constexpr SizeType c_colourBins = 32;
// With at least this many scored structures the colours span the 2nd to 98th percentile, so
// that a few clashing decoys with huge scores do not wash out the rest.
constexpr SizeType c_clipFrom = 50;

// Viridis at nine even steps from 0 to 1.
constexpr unsigned char c_viridis[9][3] = {
    {0x44, 0x01, 0x54}, {0x47, 0x2d, 0x7b}, {0x3b, 0x52, 0x8b},
    {0x2c, 0x72, 0x8e}, {0x21, 0x91, 0x8c}, {0x28, 0xae, 0x80},
    {0x5e, 0xc9, 0x62}, {0xad, 0xdc, 0x30}, {0xfd, 0xe7, 0x25}};

constexpr double c_width = 1560;
constexpr double c_height = 560;
constexpr double c_plotTop = 90;
constexpr double c_plotSize = 380;
constexpr double c_panelLeft[3] = {80, 640, 1120};
// The loadings panel's row below the others: its frame's top below the first row's bottom,
// its frame's height, and what the row adds to the picture's height (the frame, its axis
// title and its legend below).
constexpr double c_loadingsTop = c_height + 40;
constexpr double c_loadingsHeight = 300;
constexpr double c_loadingsRow = 440;
// Residue numbers on the loadings panel's axis stand at least this far apart, in pixels.
constexpr double c_residueLabelSpacing = 36;
constexpr const char* c_plainColour = "#3b528b";
constexpr const char* c_lineColour = "#d95f02";
constexpr const char* c_ensembleColour = "#c4c4c4";
// The groups' outlines: ten colours told apart at a glance (Tableau 10); more groups reuse
// them in turn.
constexpr const char* c_groupColours[10] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                            "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};

bool drawable(double v) { return std::isfinite(v) && std::fabs(v) <= c_largestDrawable; }

// A number for the file: never "nan" or "inf", and no "-0".
std::string num(double v, int decimals) {
    if (!std::isfinite(v)) v = 0.0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

std::string precise(double v) {
    if (!std::isfinite(v)) v = 0.0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.12g", v);
    return buf;
}

// The length of the well-formed UTF-8 sequence at `i` (no overlong form, no surrogate, nothing
// above U+10FFFF), or 0 when the bytes there are not one.
std::size_t utf8Length(const std::string& text, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned lead = at(i);
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (text.size() - i < length) return 0;
    if (at(i + 1) < low || at(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (at(i + k) < 0x80 || at(i + k) > 0xbf) return 0;
    }
    return length;
}

// Text for the figure's XML: the markup characters as entities, control characters (which XML
// 1.0 does not allow) as blanks, and each byte that is not part of well-formed UTF-8 as the
// replacement character U+FFFD, so that a name in another encoding cannot make the whole
// figure unreadable.
std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (static_cast<unsigned char>(ch) >= 0x80) {
            const std::size_t length = utf8Length(text, i);
            if (length == 0) {
                out += "\xef\xbf\xbd";
            } else {
                out.append(text, i, length);
                i += length - 1;
            }
            continue;
        }
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                // Control characters are not allowed in XML 1.0.
                if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t') {
                    out += ' ';
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

std::string withThousands(SizeType n) {
    std::string digits = std::to_string(n);
    for (SizeType k = digits.size(); k > 3; k -= 3) digits.insert(k - 3, ",");
    return digits;
}

std::string colourAt(double t) {
    t = std::min(1.0, std::max(0.0, t)) * 8.0;
    const auto k = std::min<SizeType>(7, static_cast<SizeType>(t));
    const double f = t - static_cast<double>(k);
    char buf[8];
    int c[3];
    for (SizeType i = 0; i < 3; ++i) {
        c[i] = static_cast<int>(std::lround((1.0 - f) * c_viridis[k][i] + f * c_viridis[k + 1][i]));
    }
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c[0], c[1], c[2]);
    return buf;
}

// Round-number ticks covering [lo, hi]: steps of 1, 2 or 5 times a power of ten, about five
// of them; the axis then runs from the first to the last tick.
struct Ticks {
    double first = 0.0;
    double step = 1.0;
    SizeType count = 2;
    int decimals = 0;
    double last() const { return first + step * static_cast<double>(count - 1); }
    double at(SizeType k) const { return first + step * static_cast<double>(k); }
};

Ticks niceTicks(double lo, double hi) {
    if (!(hi > lo)) {
        const double pad = lo == 0.0 ? 1.0 : std::fabs(lo) * 0.1;
        lo -= pad;
        hi += pad;
    }
    const double rough = (hi - lo) / 5.0;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    const double fraction = rough / power;
    const double nice = fraction < 1.5 ? 1.0 : fraction < 3.5 ? 2.0 : fraction < 7.5 ? 5.0 : 10.0;
    Ticks t;
    t.step = nice * power;
    t.first = std::floor(lo / t.step + 1e-9) * t.step;
    const double last = std::ceil(hi / t.step - 1e-9) * t.step;
    t.count = static_cast<SizeType>(std::lround((last - t.first) / t.step)) + 1;
    t.decimals = std::max(0, -static_cast<int>(std::floor(std::log10(t.step) + 1e-9)));
    return t;
}

// A linear map from data to pixels: pixel = a + b * value.
struct Axis {
    double a = 0.0;
    double b = 1.0;
    double operator()(double v) const { return a + b * v; }
};

Axis axisFor(double valueLo, double valueHi, double pixelLo, double pixelHi) {
    Axis m;
    m.b = (pixelHi - pixelLo) / (valueHi - valueLo);
    m.a = pixelLo - m.b * valueLo;
    return m;
}

class Writer {
public:
    explicit Writer(std::string& o) : out(o) {}

    void text(double x, double y, const std::string& content, const char* anchor = "middle",
              const std::string& extra = "") {
        out += "<text x=\"" + num(x, 1) + "\" y=\"" + num(y, 1) + "\" text-anchor=\"" + anchor +
               "\"" + extra + ">" + content + "</text>\n";
    }

    void line(double x1, double y1, double x2, double y2, const std::string& style) {
        out += "<line x1=\"" + num(x1, 1) + "\" y1=\"" + num(y1, 1) + "\" x2=\"" + num(x2, 1) +
               "\" y2=\"" + num(y2, 1) + "\" " + style + "/>\n";
    }

    // Opens the panel's group with its map alone.
    void openPanel(const char* id, const Axis& x, const Axis& y) {
        out += std::string("<g class=\"panel\" id=\"") + id + "\" data-ax=\"" + precise(x.a) +
               "\" data-bx=\"" + precise(x.b) + "\" data-ay=\"" + precise(y.a) + "\" data-by=\"" +
               precise(y.b) + "\">\n";
    }

    // Opens the panel's group with its map; closed by endPanel.
    void beginPanel(const char* id, const std::string& heading, double left, const Axis& x,
                    const Axis& y) {
        openPanel(id, x, y);
        text(left + c_plotSize / 2, c_plotTop - 14, heading, "middle",
             " font-size=\"15\" font-weight=\"bold\"");
        out += "<rect x=\"" + num(left, 1) + "\" y=\"" + num(c_plotTop, 1) + "\" width=\"" +
               num(c_plotSize, 1) + "\" height=\"" + num(c_plotSize, 1) +
               "\" fill=\"none\" stroke=\"#333\"/>\n";
    }

    void endPanel() { out += "</g>\n"; }

    // A panel with nothing to draw says why.
    void emptyPanel(const char* id, const std::string& heading, double left,
                    const std::string& why) {
        beginPanel(id, heading, left, Axis{}, Axis{});
        text(left + c_plotSize / 2, c_plotTop + c_plotSize / 2, escaped(why), "middle",
             " fill=\"#666\"");
        endPanel();
    }

    void xTicks(const Ticks& t, const Axis& x, double left, const std::string& title) {
        const double bottom = c_plotTop + c_plotSize;
        for (SizeType k = 0; k < t.count; ++k) {
            const double px = x(t.at(k));
            if (k > 0 && k + 1 < t.count) {
                line(px, c_plotTop, px, bottom, "stroke=\"#e4e4e4\"");
            }
            line(px, bottom, px, bottom + 5, "stroke=\"#333\"");
            text(px, bottom + 19, num(t.at(k), t.decimals));
        }
        text(left + c_plotSize / 2, bottom + 42, title, "middle", " font-size=\"14\"");
    }

    void yTicks(const Ticks& t, const Axis& y, double left, const std::string& title) {
        for (SizeType k = 0; k < t.count; ++k) {
            const double py = y(t.at(k));
            if (k > 0 && k + 1 < t.count) {
                line(left, py, left + c_plotSize, py, "stroke=\"#e4e4e4\"");
            }
            line(left - 5, py, left, py, "stroke=\"#333\"");
            text(left - 8, py + 4, num(t.at(k), t.decimals), "end");
        }
        const double cx = left - 58;
        const double cy = c_plotTop + c_plotSize / 2;
        text(cx, cy, title, "middle",
             " font-size=\"14\" transform=\"rotate(-90 " + num(cx, 1) + " " + num(cy, 1) + ")\"");
    }

    std::string& out;
};

struct Point {
    double x;
    double y;
    SizeType row;
};

// The points of one group. Named: a circle each, the name (and score) as its tooltip. Unnamed
// (large sets): one path of round dots, "M x y h0" per point, which a browser draws many
// times faster than as many circles. `colour` empty: hollow dots (a grey ring, the path
// drawn twice).
void writePoints(std::string& out, const std::vector<Point>& points, const FigureData& data,
                 double radius, bool named, bool withScore, const std::string& colour) {
    if (!named) {
        std::string d;
        d.reserve(14 * points.size());
        for (const Point& p : points) {
            d += 'M';
            d += num(p.x, 1);
            d += ' ';
            d += num(p.y, 1);
            d += "h0";
        }
        auto dots = [&](const std::string& stroke, double width) {
            out += "<path class=\"dots\" fill=\"none\" stroke=\"" + stroke +
                   "\" stroke-linecap=\"round\" stroke-width=\"" + num(width, 1) + "\" d=\"" + d +
                   "\"/>\n";
        };
        if (colour.empty()) {
            dots("#555", 2 * radius + 2);
            dots("white", 2 * radius);
        } else {
            dots(colour, 2 * radius);
        }
        return;
    }
    const std::string r = num(radius, 1);
    for (const Point& p : points) {
        out += "<circle cx=\"";
        out += num(p.x, 1);
        out += "\" cy=\"";
        out += num(p.y, 1);
        out += "\" r=\"";
        out += r;
        const FigureRow& row = data.rows[p.row];
        out += "\"><title>" + escaped(row.name);
        if (withScore) out += ": " + precise(row.score);
        out += "</title></circle>\n";
    }
}

double radiusFor(SizeType points) {
    if (points <= 1000) return 3.0;
    if (points <= 10000) return 2.0;
    return 1.2;
}

class Figure {
public:
    Figure(const FigureData& d, std::string& o) : data(d), w(o) {}

    void write() {
        SizeType notDrawn = 0;
        for (SizeType k = 0; k < data.rows.size(); ++k) {
            const FigureRow& row = data.rows[k];
            if (row.pcs.empty() || !drawable(row.pcs[0]) ||
                (row.pcs.size() > 1 && !drawable(row.pcs[1]))) {
                ++notDrawn;
                continue;
            }
            drawn.push_back(k);
            if (scored(row)) scores.push_back(row.score);
        }
        colourRange();

        std::string& out = w.out;
        const double height = data.loadings.empty() ? c_height : c_height + c_loadingsRow;
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(c_width, 0) +
               "\" height=\"" + num(height, 0) + "\" viewBox=\"0 0 " + num(c_width, 0) + " " +
               num(height, 0) +
               "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" font-size=\"12\">\n";
        const std::string title = "Korvane PCA projection: " + withThousands(data.rows.size()) +
                                  (data.rows.size() == 1 ? " structure" : " structures");
        out += "<title>" + title + "</title>\n";
        out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
        w.text(c_width / 2, 30, title, "middle", " font-size=\"19\" font-weight=\"bold\"");
        std::string note;
        if (notDrawn > 0) {
            note = withThousands(notDrawn) + " not drawn (coordinates missing or not finite)";
        }
        if (!note.empty()) w.text(c_width / 2, 52, escaped(note), "middle", " fill=\"#666\"");

        projectionPanel();
        scorePanel();
        screePanel();
        if (!data.loadings.empty()) loadingsPanel();
        out += "</svg>\n";
    }

private:
    bool scored(const FigureRow& row) const {
        return data.scoresGiven && row.hasScore && drawable(row.score);
    }

    void colourRange() {
        if (scores.empty()) return;
        std::vector<double> s(scores);
        if (s.size() >= c_clipFrom) {
            const auto at = [&](double q) {
                const auto k = static_cast<SizeType>(q * static_cast<double>(s.size() - 1));
                std::nth_element(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(k), s.end());
                return s[k];
            };
            colourLo = at(0.02);
            colourHi = at(0.98);
            clipped = true;
        } else {
            colourLo = *std::min_element(s.begin(), s.end());
            colourHi = *std::max_element(s.begin(), s.end());
        }
    }

    SizeType binOf(double score) const {
        if (!(colourHi > colourLo)) return c_colourBins / 2;
        const double t = (score - colourLo) / (colourHi - colourLo);
        if (!(t > 0.0)) return 0;
        return std::min(c_colourBins - 1, static_cast<SizeType>(t * c_colourBins));
    }

    static std::string binColour(SizeType bin) {
        return colourAt((static_cast<double>(bin) + 0.5) / static_cast<double>(c_colourBins));
    }

    // Begins a scatter panel of the rows `ks` with PC1 across and yOf(k) up: round ticks
    // around the values' range, the axes' maps and their labels.
    // `extra` points (x, y) widen the ranges too.
    template <class YOf>
    std::pair<Axis, Axis> beginScatter(const char* id, const std::string& heading, double left,
                                       const std::vector<SizeType>& ks, YOf yOf,
                                       const std::string& yLabel,
                                       const std::vector<std::pair<double, double>>& extra = {}) {
        double xLo = c_largestDrawable, xHi = -c_largestDrawable;
        double yLo = c_largestDrawable, yHi = -c_largestDrawable;
        for (const SizeType k : ks) {
            xLo = std::min(xLo, data.rows[k].pcs[0]);
            xHi = std::max(xHi, data.rows[k].pcs[0]);
            yLo = std::min(yLo, yOf(k));
            yHi = std::max(yHi, yOf(k));
        }
        for (const auto& [ex, ey] : extra) {
            xLo = std::min(xLo, ex);
            xHi = std::max(xHi, ex);
            yLo = std::min(yLo, ey);
            yHi = std::max(yHi, ey);
        }
        const Ticks tx = niceTicks(xLo, xHi);
        const Ticks ty = niceTicks(yLo, yHi);
        const Axis x = axisFor(tx.first, tx.last(), left, left + c_plotSize);
        const Axis y = axisFor(ty.first, ty.last(), c_plotTop + c_plotSize, c_plotTop);
        w.beginPanel(id, heading, left, x, y);
        w.xTicks(tx, x, left, "PC1 (&#197;)");
        w.yTicks(ty, y, left, yLabel);
        return {x, y};
    }

    void projectionPanel() {
        const double left = c_panelLeft[0];
        const char* id = "projection";
        const bool coloured = data.scoresGiven;
        const std::string heading =
            coloured ? "PC1 vs PC2, coloured by " + scoreWords() : std::string("PC1 vs PC2");
        if (data.rows.empty()) return w.emptyPanel(id, heading, left, "No structures projected");
        std::vector<SizeType> planar;
        SizeType dims = 0;
        for (const FigureRow& row : data.rows) dims = std::max(dims, row.pcs.size());
        for (const SizeType k : drawn) {
            if (data.rows[k].pcs.size() >= 2) planar.push_back(k);
        }
        if (dims < 2) {
            return w.emptyPanel(id, heading, left,
                                dims == 0 ? "No components in the basis"
                                          : "PC2 not available: the basis has one component");
        }
        if (planar.empty()) return w.emptyPanel(id, heading, left, "No structure can be drawn");
        std::vector<std::pair<double, double>> ensemble;
        for (const std::vector<double>& pcs : data.ensemble) {
            if (pcs.size() >= 2 && drawable(pcs[0]) && drawable(pcs[1])) {
                ensemble.emplace_back(pcs[0], pcs[1]);
            }
        }
        const auto [x, y] = beginScatter(
            id, heading, left, planar, [this](SizeType k) { return data.rows[k].pcs[1]; },
            "PC2 (&#197;)", ensemble);

        const double radius = radiusFor(planar.size());
        const bool named = planar.size() <= c_maxNamedPoints;
        std::string& out = w.out;
        ensembleLayer(ensemble, x, y, left);
        groupOutlines(planar, x, y, radius);
        if (!coloured) {
            std::vector<Point> all;
            for (const SizeType k : planar)
                all.push_back({x(data.rows[k].pcs[0]), y(data.rows[k].pcs[1]), k});
            out += std::string("<g class=\"points\" fill=\"") + c_plainColour + "\">\n";
            writePoints(out, all, data, radius, named, false, c_plainColour);
            out += "</g>\n";
            nameLabels(planar, x, y, left, radius);
            w.endPanel();
            return;
        }
        std::vector<std::vector<Point>> bins(c_colourBins);
        std::vector<Point> hollow;
        for (const SizeType k : planar) {
            const FigureRow& row = data.rows[k];
            const Point p{x(row.pcs[0]), y(row.pcs[1]), k};
            if (scored(row)) {
                bins[binOf(row.score)].push_back(p);
            } else {
                hollow.push_back(p);
            }
        }
        if (!hollow.empty()) {
            out +=
                "<g class=\"points unscored\" fill=\"white\" stroke=\"#555\" "
                "stroke-width=\"1\">\n";
            writePoints(out, hollow, data, radius, named, false, "");
            out += "</g>\n";
        }
        for (SizeType b = c_colourBins; b-- > 0;) {
            if (bins[b].empty()) continue;
            out += "<g class=\"points\" data-bin=\"" + std::to_string(b) + "\" fill=\"" +
                   binColour(b) + "\">\n";
            writePoints(out, bins[b], data, radius, named, true, binColour(b));
            out += "</g>\n";
        }
        nameLabels(planar, x, y, left, radius);
        colourBar(left + c_plotSize + 18, hollow.size());
        w.endPanel();
    }

    // The ensemble's structures, one path of small grey dots under everything else, and a
    // note of their number under the panel.
    void ensembleLayer(const std::vector<std::pair<double, double>>& points, const Axis& x,
                       const Axis& y, double left) {
        if (points.empty()) return;
        std::string d;
        d.reserve(14 * points.size());
        for (const auto& [px, py] : points) {
            d += 'M' + num(x(px), 1) + ' ' + num(y(py), 1) + "h0";
        }
        w.out += std::string("<g class=\"ensemble\">\n<path fill=\"none\" stroke=\"") +
                 c_ensembleColour + "\" stroke-linecap=\"round\" stroke-width=\"" +
                 num(2 * radiusFor(points.size()), 1) + "\" d=\"" + d + "\"/>\n</g>\n";
        w.text(left + c_plotSize, c_plotTop + c_plotSize + 62,
               "Grey: " + withThousands(points.size()) +
                   (points.size() == 1 ? " ensemble structure" : " ensemble structures"),
               "end", " fill=\"#666\"");
    }

    SizeType groupOf(SizeType k) const {
        return k < data.groups.size() ? data.groups[k] : c_noGroup;
    }

    static const char* groupColour(SizeType group) { return c_groupColours[group % 10]; }

    // Under the points of each group, a wider dot of the group's colour: its outline.
    void groupOutlines(const std::vector<SizeType>& planar, const Axis& x, const Axis& y,
                       double radius) {
        std::vector<SizeType> groupsSeen;
        for (const SizeType k : planar) {
            const SizeType g = groupOf(k);
            if (g != c_noGroup) groupsSeen.push_back(g);
        }
        std::sort(groupsSeen.begin(), groupsSeen.end());
        groupsSeen.erase(std::unique(groupsSeen.begin(), groupsSeen.end()), groupsSeen.end());
        if (groupsSeen.empty()) return;
        std::vector<std::string> dots(groupsSeen.size());
        for (const SizeType k : planar) {
            const SizeType g = groupOf(k);
            if (g == c_noGroup) continue;
            const auto at = std::lower_bound(groupsSeen.begin(), groupsSeen.end(), g);
            std::string& d = dots[static_cast<SizeType>(at - groupsSeen.begin())];
            d += 'M' + num(x(data.rows[k].pcs[0]), 1) + ' ' + num(y(data.rows[k].pcs[1]), 1) + "h0";
        }
        for (SizeType i = 0; i < groupsSeen.size(); ++i) {
            w.out += "<g class=\"group\" data-group=\"" + std::to_string(groupsSeen[i]) +
                     "\">\n<path fill=\"none\" stroke=\"" + groupColour(groupsSeen[i]) +
                     "\" stroke-linecap=\"round\" stroke-width=\"" + num(2 * radius + 4, 1) +
                     "\" d=\"" + dots[i] + "\"/>\n</g>\n";
        }
    }

    // The names of the namedBest best-scored rows and of each group's best-scored member,
    // in text beside their points (a group's in its colour), with a short line to the point.
    void nameLabels(const std::vector<SizeType>& planar, const Axis& x, const Axis& y, double left,
                    double radius) {
        std::vector<SizeType> ranked;
        for (const SizeType k : planar) {
            if (scored(data.rows[k])) ranked.push_back(k);
        }
        if (ranked.empty()) return;
        const auto better = [this](SizeType a, SizeType b) {
            const double sa = data.rows[a].score;
            const double sb = data.rows[b].score;
            return sa < sb || (sa == sb && a < b);
        };
        std::vector<std::pair<SizeType, SizeType>> named;  // row, group or c_noGroup
        const SizeType best = std::min(data.namedBest, ranked.size());
        std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(best),
                          ranked.end(), better);
        for (SizeType i = 0; i < best; ++i) named.emplace_back(ranked[i], c_noGroup);
        std::vector<std::pair<SizeType, SizeType>> groupBest;  // group, row
        for (const SizeType k : ranked) {
            const SizeType g = groupOf(k);
            if (g == c_noGroup) continue;
            const auto at = std::find_if(groupBest.begin(), groupBest.end(),
                                         [g](const auto& e) { return e.first == g; });
            if (at == groupBest.end()) {
                groupBest.emplace_back(g, k);
            } else if (better(k, at->second)) {
                at->second = k;
            }
        }
        std::sort(groupBest.begin(), groupBest.end());
        for (const auto& [g, k] : groupBest) {
            const auto at = std::find_if(named.begin(), named.end(),
                                         [k = k](const auto& e) { return e.first == k; });
            if (at == named.end()) {
                named.emplace_back(k, g);
            } else {
                at->second = g;
            }
        }
        if (named.empty()) return;
        // Each label takes the first place beside its point, inside the frame, where it meets
        // no label before it: right or left of the point, above or below it, then further up
        // or down in steps of a line (the last tried when none is free); its width guessed
        // from the name's length at the 11 px font.
        struct Box {
            double x0, y0, x1, y1;
        };
        std::vector<Box> placed;
        const double lineHeight = 13;
        w.out += "<g class=\"labels\" font-size=\"11\">\n";
        for (const auto& [k, g] : named) {
            const double px = x(data.rows[k].pcs[0]);
            const double py = y(data.rows[k].pcs[1]);
            const double width = 6.6 * static_cast<double>(data.rows[k].name.size());
            Box at{};
            bool toLeft = false;
            bool found = false;
            for (SizeType shift = 0; shift <= 8 && !found; ++shift) {
                for (int side = 0; side < 4 && !found; ++side) {
                    toLeft = side >= 2;
                    const bool below = side % 2 == 1;
                    const double base = below ? py + radius + 12 : py - radius - 4;
                    const double ty =
                        base + (below ? 1.0 : -1.0) * lineHeight * static_cast<double>(shift);
                    const double tx = toLeft ? px - radius - 6 : px + radius + 6;
                    at = Box{toLeft ? tx - width : tx, ty - 10, toLeft ? tx : tx + width, ty + 2};
                    const bool inside = at.x0 >= left && at.x1 <= left + c_plotSize &&
                                        at.y0 >= c_plotTop && at.y1 <= c_plotTop + c_plotSize;
                    found = inside && std::none_of(placed.begin(), placed.end(), [&](const Box& b) {
                                return at.x0 < b.x1 && b.x0 < at.x1 && at.y0 < b.y1 && b.y0 < at.y1;
                            });
                }
            }
            placed.push_back(at);
            const double tx = toLeft ? at.x1 : at.x0;
            const double ty = at.y1 - 2;
            const std::string colour = g == c_noGroup ? "#111" : groupColour(g);
            // The leader: from the point's edge to the label's near end, at mid-height.
            w.line(px + (toLeft ? -radius : radius), py, tx + (toLeft ? 2 : -2), at.y1 - 5,
                   "stroke=\"" + colour + "\" stroke-width=\"1\"");
            std::string extra = " class=\"label\" data-row=\"" + std::to_string(k) + "\"";
            if (g != c_noGroup) extra += " data-group=\"" + std::to_string(g) + "\"";
            extra += " fill=\"" + colour +
                     "\" stroke=\"white\" stroke-width=\"3\" paint-order=\"stroke\"";
            w.text(tx, ty, escaped(data.rows[k].name), toLeft ? "end" : "start", extra);
        }
        w.out += "</g>\n";
    }

    void colourBar(double left, SizeType unscored) {
        const double barWidth = 16;
        if (scores.empty()) {
            w.text(left, c_plotTop + 12, "No structure has a score: all hollow", "start",
                   " fill=\"#666\"");
            return;
        }
        std::string& out = w.out;
        const double step = c_plotSize / static_cast<double>(c_colourBins);
        out += "<g class=\"colourbar\">\n";
        for (SizeType b = 0; b < c_colourBins; ++b) {
            const double top = c_plotTop + c_plotSize - step * static_cast<double>(b + 1);
            out += "<rect x=\"" + num(left, 1) + "\" y=\"" + num(top, 2) + "\" width=\"" +
                   num(barWidth, 1) + "\" height=\"" + num(step + 0.3, 2) + "\" fill=\"" +
                   binColour(b) + "\"/>\n";
        }
        out += "<rect x=\"" + num(left, 1) + "\" y=\"" + num(c_plotTop, 1) + "\" width=\"" +
               num(barWidth, 1) + "\" height=\"" + num(c_plotSize, 1) +
               "\" fill=\"none\" stroke=\"#333\"/>\n";
        const double lo = colourLo;
        const double hi = colourHi > colourLo ? colourHi : colourLo + 1.0;
        const Axis bar = axisFor(lo, hi, c_plotTop + c_plotSize, c_plotTop);
        const Ticks t = niceTicks(lo, hi);
        for (SizeType k = 0; k < t.count; ++k) {
            const double v = t.at(k);
            if (v < lo - 1e-9 * t.step || v > hi + 1e-9 * t.step) continue;
            const double py = bar(v);
            w.line(left + barWidth, py, left + barWidth + 4, py, "stroke=\"#333\"");
            w.text(left + barWidth + 6, py + 4, num(v, t.decimals), "start");
        }
        if (!(colourHi > colourLo)) {
            w.text(left + barWidth + 6, c_plotTop + c_plotSize / 2 + 4, precise(colourLo), "start");
        }
        std::string caption = scoreCaption();
        if (clipped) caption += ", 2nd to 98th percentile";
        const double cx = left + barWidth + 62;
        const double cy = c_plotTop + c_plotSize / 2;
        w.text(cx, cy, caption, "middle",
               " transform=\"rotate(-90 " + num(cx, 1) + " " + num(cy, 1) + ")\"");
        out += "</g>\n";
        if (unscored > 0) {
            w.text(c_panelLeft[0], c_plotTop + c_plotSize + 62,
                   "Hollow: " + withThousands(unscored) + " without a score", "start",
                   " fill=\"#666\"");
        }
    }

    // The score as the titles name it: the total score, or the score file's column chosen,
    // whose unit the figure cannot know.
    std::string scoreWords() const {
        return data.scoreName.empty() ? std::string("total score") : escaped(data.scoreName);
    }
    std::string scoreCaption() const {
        return data.scoreName.empty() ? std::string("Total score (REU)") : escaped(data.scoreName);
    }

    void scorePanel() {
        const double left = c_panelLeft[1];
        const char* id = "score";
        const std::string heading =
            data.scoreName.empty() ? std::string("Total score vs PC1") : scoreWords() + " vs PC1";
        if (!data.scoresGiven) return distributionPanel();
        if (data.rows.empty()) return w.emptyPanel(id, heading, left, "No structures projected");
        std::vector<SizeType> rows;
        for (const SizeType k : drawn) {
            if (scored(data.rows[k])) rows.push_back(k);
        }
        if (rows.empty()) return w.emptyPanel(id, heading, left, "No structure has a score");
        const auto [x, y] = beginScatter(
            id, heading, left, rows, [this](SizeType k) { return data.rows[k].score; },
            scoreCaption());
        std::vector<Point> points;
        points.reserve(rows.size());
        for (const SizeType k : rows)
            points.push_back({x(data.rows[k].pcs[0]), y(data.rows[k].score), k});
        w.out += std::string("<g class=\"points\" fill=\"") + c_plainColour + "\">\n";
        writePoints(w.out, points, data, radiusFor(points.size()), drawn.size() <= c_maxNamedPoints,
                    true, c_plainColour);
        w.out += "</g>\n";
        w.endPanel();
    }

    // Without scores the middle panel counts the structures along PC1: a histogram of
    // Freedman-Diaconis bins (width 2 IQR / n^(1/3)), or sqrt(n) bins when the middle half of
    // the values has no width, at most c_maxHistogramBins and at most one per structure.
    void distributionPanel() {
        const double left = c_panelLeft[1];
        const char* id = "distribution";
        const std::string heading = "Distribution of PC1";
        if (data.rows.empty()) return w.emptyPanel(id, heading, left, "No structures projected");
        if (drawn.empty()) return w.emptyPanel(id, heading, left, "No structure can be drawn");
        std::vector<double> v;
        v.reserve(drawn.size());
        for (const SizeType k : drawn) v.push_back(data.rows[k].pcs[0]);
        std::sort(v.begin(), v.end());
        const SizeType n = v.size();
        const double lo = v.front();
        const double hi = v.back();
        const auto quantile = [&](double q) {
            const double at = q * static_cast<double>(n - 1);
            const auto i = static_cast<SizeType>(at);
            const double f = at - static_cast<double>(i);
            return i + 1 < n ? v[i] + f * (v[i + 1] - v[i]) : v[i];
        };
        const double iqr = quantile(0.75) - quantile(0.25);
        const double rootN = std::ceil(std::sqrt(static_cast<double>(n)));
        double wanted = rootN;
        if (iqr > 0.0) {
            wanted = std::ceil((hi - lo) / (2.0 * iqr / std::cbrt(static_cast<double>(n))));
        }
        SizeType bins = static_cast<SizeType>(
            std::min(wanted, static_cast<double>(std::min(c_maxHistogramBins, n))));
        if (!(hi > lo) || bins < 1) bins = 1;
        const Ticks tx = niceTicks(lo, hi);
        // One value only: one bar half a tick step wide around it.
        const double from = hi > lo ? lo : lo - tx.step / 4;
        double width = hi > lo ? (hi - lo) / static_cast<double>(bins) : tx.step / 2;
        // A range of a few subnormal steps has no narrower bin.
        if (!(width > 0.0)) {
            bins = 1;
            width = hi - lo;
        }
        std::vector<SizeType> counts(bins, 0);
        for (const double value : v) {
            const auto b = static_cast<SizeType>((value - from) / width);
            ++counts[std::min(bins - 1, b)];
        }
        const SizeType most = *std::max_element(counts.begin(), counts.end());
        Ticks ty = niceTicks(0.0, static_cast<double>(most));
        if (ty.step < 1.0) {
            ty.first = 0.0;
            ty.step = 1.0;
            ty.count = most + 1;
            ty.decimals = 0;
        }
        const Axis x = axisFor(tx.first, tx.last(), left, left + c_plotSize);
        const Axis y = axisFor(ty.first, ty.last(), c_plotTop + c_plotSize, c_plotTop);
        w.beginPanel(id, heading + " (no score file given)", left, x, y);
        w.xTicks(tx, x, left, "PC1 (&#197;)");
        w.yTicks(ty, y, left, "Structures");
        std::string& out = w.out;
        out += std::string("<g class=\"bars\" fill=\"") + c_plainColour +
               "\" stroke=\"white\" stroke-width=\"0.5\">\n";
        for (SizeType b = 0; b < bins; ++b) {
            const double b0 = from + width * static_cast<double>(b);
            const double b1 = b + 1 == bins ? (hi > lo ? hi : from + width) : b0 + width;
            out += "<rect x=\"" + num(x(b0), 1) + "\" y=\"" +
                   num(y(static_cast<double>(counts[b])), 1) + "\" width=\"" +
                   num(x(b1) - x(b0), 1) + "\" height=\"" +
                   num(y(0.0) - y(static_cast<double>(counts[b])), 1) + "\" data-count=\"" +
                   std::to_string(counts[b]) + "\" data-from=\"" + precise(b0) + "\" data-to=\"" +
                   precise(b1) + "\"/>\n";
        }
        out += "</g>\n";
        w.endPanel();
    }

    void screePanel() {
        const double left = c_panelLeft[2];
        const char* id = "scree";
        const std::string heading = "Share of variance by component";
        double total = 0.0;
        for (const double s : data.singularValues) {
            if (!std::isfinite(s)) {
                return w.emptyPanel(id, heading, left, "The singular values are not finite");
            }
            total += s * s;
        }
        if (data.singularValues.empty() || !(total > 0.0) || !std::isfinite(total)) {
            return w.emptyPanel(id, heading, left, "No variance in the basis");
        }
        const SizeType shown = std::min(c_screeComponents, data.singularValues.size());
        const Axis x = axisFor(0.5, static_cast<double>(shown) + 0.5, left, left + c_plotSize);
        const Axis y = axisFor(0.0, 100.0, c_plotTop + c_plotSize, c_plotTop);
        w.beginPanel(id, heading, left, x, y);
        Ticks ty;
        ty.first = 0.0;
        ty.step = 20.0;
        ty.count = 6;
        w.yTicks(ty, y, left, "Share of variance (%)");
        const double bottom = c_plotTop + c_plotSize;
        for (SizeType k = 1; k <= shown; ++k) {
            const double px = x(static_cast<double>(k));
            w.line(px, bottom, px, bottom + 5, "stroke=\"#333\"");
            w.text(px, bottom + 19, std::to_string(k));
        }
        w.text(left + c_plotSize / 2, bottom + 42,
               "Component (of " + std::to_string(data.singularValues.size()) + ")", "middle",
               " font-size=\"14\"");
        std::string& out = w.out;
        const double barWidth = 0.7 * x.b;
        double running = 0.0;
        std::string polyline;
        out += std::string("<g class=\"bars\" fill=\"") + c_plainColour + "\">\n";
        for (SizeType k = 0; k < shown; ++k) {
            const double share = 100.0 * data.singularValues[k] * data.singularValues[k] / total;
            running += share;
            const double px = x(static_cast<double>(k + 1));
            out += "<rect x=\"" + num(px - barWidth / 2, 1) + "\" y=\"" + num(y(share), 1) +
                   "\" width=\"" + num(barWidth, 1) + "\" height=\"" + num(bottom - y(share), 1) +
                   "\" data-share=\"" + precise(share) + "\"/>\n";
            w.text(px, y(share) - 4, num(share, share < 10.0 ? 1 : 0), "middle",
                   " font-size=\"10\" fill=\"#333\"");
            polyline += num(px, 1) + "," + num(y(running), 1) + " ";
        }
        out += "</g>\n";
        out += std::string("<polyline class=\"running\" fill=\"none\" stroke=\"") + c_lineColour +
               "\" stroke-width=\"2\" points=\"" + polyline + "\"/>\n";
        // The legend in one row below the axis title: the running total runs from the first
        // share to 100 %, between y(0) and y(100), so no value can reach down there.
        const double top = y(0.0) + 52;
        const double lx = left + c_plotSize / 2 - 95;
        out += "<g class=\"legend\">\n<rect x=\"" + num(lx, 1) + "\" y=\"" + num(top, 1) +
               "\" width=\"190\" height=\"20\" fill=\"white\" stroke=\"#ccc\"/>\n";
        out += "<rect x=\"" + num(lx + 10, 1) + "\" y=\"" + num(top + 5, 1) +
               "\" width=\"12\" height=\"10\" fill=\"" + c_plainColour + "\"/>\n";
        w.text(lx + 28, top + 14, "share", "start");
        w.line(lx + 78, top + 10, lx + 94, top + 10,
               std::string("stroke=\"") + c_lineColour + "\" stroke-width=\"2\"");
        w.text(lx + 100, top + 14, "running total", "start");
        out += "</g>\n";
        w.endPanel();
    }

    // The shares of the first components along the residues: x is the residue's place in the
    // table (0, 1, ...), y its share, from 0 up to round ticks past the largest.
    void loadingsPanel() {
        const double left = c_panelLeft[0];
        const double width = c_panelLeft[2] + c_plotSize - left;
        const double top = c_loadingsTop;
        const double bottom = top + c_loadingsHeight;
        const SizeType n = data.loadings.size();
        SizeType shown = c_loadingPanelComponents;
        for (const FigureResidue& r : data.loadings) shown = std::min(shown, r.shares.size());
        double most = 0.0;
        for (const FigureResidue& r : data.loadings) {
            for (SizeType k = 0; k < shown; ++k) {
                if (drawable(r.shares[k])) most = std::max(most, r.shares[k]);
            }
        }
        const Ticks ty = niceTicks(0.0, most > 0.0 ? most : 1.0);
        const Axis x = axisFor(-0.5, static_cast<double>(n) - 0.5, left, left + width);
        const Axis y = axisFor(ty.first, ty.last(), bottom, top);
        std::string& out = w.out;
        w.openPanel("loadings", x, y);
        std::string heading = "Per-residue loadings of PC1";
        if (shown == 2) heading += " and PC2";
        if (shown > 2) heading += " to PC" + std::to_string(shown);
        w.text(left + width / 2, top - 14, heading, "middle",
               " font-size=\"15\" font-weight=\"bold\"");
        out += "<rect x=\"" + num(left, 1) + "\" y=\"" + num(top, 1) + "\" width=\"" +
               num(width, 1) + "\" height=\"" + num(c_loadingsHeight, 1) +
               "\" fill=\"none\" stroke=\"#333\"/>\n";
        if (shown == 0) {
            w.text(left + width / 2, (top + bottom) / 2, "No components in the loadings table",
                   "middle", " fill=\"#666\"");
            return w.endPanel();
        }
        for (SizeType k = 0; k < ty.count; ++k) {
            const double py = y(ty.at(k));
            if (k > 0 && k + 1 < ty.count) {
                w.line(left, py, left + width, py, "stroke=\"#e4e4e4\"");
            }
            w.line(left - 5, py, left, py, "stroke=\"#333\"");
            w.text(left - 8, py + 4, num(ty.at(k), ty.decimals), "end");
        }
        const double cx = left - 58;
        const double cy = (top + bottom) / 2;
        w.text(cx, cy, "Share of the component", "middle",
               " font-size=\"14\" transform=\"rotate(-90 " + num(cx, 1) + " " + num(cy, 1) + ")\"");
        residueAxis(x, left, width, bottom);
        chainBreaks(x, top, bottom);
        for (SizeType k = 0; k < shown; ++k) {
            std::string points;
            for (SizeType i = 0; i < n; ++i) {
                const double share = data.loadings[i].shares[k];
                if (!drawable(share)) continue;
                points += num(x(static_cast<double>(i)), 1) + "," + num(y(share), 1) + " ";
            }
            out += "<polyline class=\"loading\" data-component=\"" + std::to_string(k + 1) +
                   "\" fill=\"none\" stroke=\"" + groupColour(k) +
                   "\" stroke-width=\"1.5\" stroke-linejoin=\"round\" points=\"" + points +
                   "\"/>\n";
        }
        // The legend in one row below the axis title, as the scree plot's: the shares lie
        // between y(0) and the top tick, so no line can reach down there.
        const double entry = 70;
        const double boxWidth = 10 + entry * static_cast<double>(shown);
        const double ltop = bottom + 52;
        const double lx = left + width / 2 - boxWidth / 2;
        out += "<g class=\"legend\">\n<rect x=\"" + num(lx, 1) + "\" y=\"" + num(ltop, 1) +
               "\" width=\"" + num(boxWidth, 1) +
               "\" height=\"20\" fill=\"white\" stroke=\"#ccc\"/>\n";
        for (SizeType k = 0; k < shown; ++k) {
            const double ex = lx + 10 + entry * static_cast<double>(k);
            w.line(ex, ltop + 10, ex + 20, ltop + 10,
                   std::string("stroke=\"") + groupColour(k) + "\" stroke-width=\"2\"");
            w.text(ex + 26, ltop + 14, "PC" + std::to_string(k + 1), "start");
        }
        out += "</g>\n";
        w.endPanel();
    }

    // The residue numbers under the loadings panel: those that are multiples of the smallest
    // step of 1, 2 or 5 times a power of ten that keeps neighbours c_residueLabelSpacing
    // apart, and of them only those that far from the last one labelled (numbers start again
    // in a new chain); the first residue when no number qualifies.
    void residueAxis(const Axis& x, double left, double width, double bottom) {
        const SizeType n = data.loadings.size();
        SizeType step = 1;
        for (SizeType power = 1; static_cast<double>(step) * x.b < c_residueLabelSpacing;) {
            if (step == power) {
                step = 2 * power;
            } else if (step == 2 * power) {
                step = 5 * power;
            } else {
                power *= 10;
                step = power;
            }
        }
        bool any = false;
        double last = 0.0;
        w.out += "<g class=\"residues\">\n";
        for (SizeType i = 0; i < n; ++i) {
            const SizeType number = data.loadings[i].number;
            const double px = x(static_cast<double>(i));
            if (number % step != 0 || (any && px - last < c_residueLabelSpacing)) continue;
            w.line(px, bottom, px, bottom + 5, "stroke=\"#333\"");
            w.text(px, bottom + 19, std::to_string(number));
            any = true;
            last = px;
        }
        if (!any) {
            w.line(x(0.0), bottom, x(0.0), bottom + 5, "stroke=\"#333\"");
            w.text(x(0.0), bottom + 19, std::to_string(data.loadings[0].number));
        }
        w.out += "</g>\n";
        w.text(left + width / 2, bottom + 42, "Residue (in the order of the loadings table)",
               "middle", " font-size=\"14\"");
    }

    // A dashed line between two residues of different chains and, when the table has several
    // chains, the chain's name at the top of each stretch.
    void chainBreaks(const Axis& x, double top, double bottom) {
        const SizeType n = data.loadings.size();
        std::vector<SizeType> starts{0};
        for (SizeType i = 1; i < n; ++i) {
            if (data.loadings[i].chain != data.loadings[i - 1].chain) starts.push_back(i);
        }
        if (starts.size() < 2) return;
        w.out += "<g class=\"chains\">\n";
        for (const SizeType i : starts) {
            const double px = x(static_cast<double>(i) - 0.5);
            if (i > 0) {
                w.line(px, top, px, bottom, "stroke=\"#888\" stroke-dasharray=\"4 3\"");
            }
            const char chain = data.loadings[i].chain;
            const std::string name =
                chain == '\0' ? "no chain" : "chain " + escaped(std::string(1, chain));
            w.text(px + 4, top + 14, name, "start", " fill=\"#666\"");
        }
        w.out += "</g>\n";
    }

    const FigureData& data;
    Writer w;
    std::vector<SizeType> drawn;
    std::vector<double> scores;
    double colourLo = 0.0;
    double colourHi = 0.0;
    bool clipped = false;
};

}  // namespace

bool isSVGPath(const std::string& path) {
    const std::string ending = ".svg";
    return path.size() > ending.size() &&
           path.compare(path.size() - ending.size(), ending.size(), ending) == 0;
}

void checkFigurePath(const std::string& key, const std::string& path) {
    if (isSVGPath(path)) return;
    throw IllegalArgumentException(
        key + ": the figure is written as SVG, so its file name must end in \".svg\": " + path, "",
        "");
}

void writeSVGFigure(std::ostream& out, const FigureData& data) {
    std::string text;
    text.reserve(4096 + 48 * data.rows.size() * 2);
    Figure(data, text).write();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void saveSVGFigure(const std::string& path, const FigureData& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw IOException(path + ": the figure cannot be written: " + std::strerror(errno), "", "");
    }
    writeSVGFigure(out, data);
    out.close();
    if (!out) throw IOException(path + ": the figure could not be written completely", "", "");
}

}  // namespace vexa
