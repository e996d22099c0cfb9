// The scatter plot: where a value lands on an axis, the pixels' mean Z against an independent
// reading of generated and real logs, the counted record nearest a click, and the picture's
// pixels read back.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "analysis_reference.h"
#include "viewer/chart/scatter_plot.h"
#include "viewer/core/cell_table.h"
#include "viewer/core/crew.h"
#include "viewer/core/scatter.h"
#include "viewer/core/value_ramp.h"

namespace velko {
namespace {

using namespace testing;

// Inside the axis the two mappings mirror each other: the row is 9 minus the column. 9.999 is
// 0.9999 of a pixel along, so it falls in column 0 and row 9, the bottom one. 100 works out as
// pixel 10, one past the last, and has to be drawn back into column 9 and row 0. Anything below 0
// or above 100 gives -1 both ways, however far out it lies.
TEST(ScatterAxis, ColumnsFromLoRowsFromTheTopHiInTheLastOutsideNone) {
    struct Case {
        double value;
        int column;
        int row;
    };
    // 0 ... 100 over 10 pixels.
    const Case cases[] = {
        {0, 0, 9},   {9.999, 0, 9},    {10, 1, 8},        {55, 5, 4},       {99.99, 9, 0},
        {100, 9, 0}, {-0.001, -1, -1}, {100.001, -1, -1}, {-1e300, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ScatterColumn(c.value, {0, 100}, 10), c.column);
        EXPECT_EQ(ScatterRow(c.value, {0, 100}, 10), c.row);
    }
    // Every ordered comparison with NaN is false, so a range test of the form "below lo or above
    // hi" would let it through. That is why it has its own check.
    EXPECT_EQ(ScatterColumn(kNaN, {0, 100}, 10), -1);
    const ScatterArea area = ScatterPlotArea(kScatterImageWidth, kScatterImageHeight);
    // The lower bounds also serve the picture tests below, whose points go up to column 501 and
    // row 400 and are written into a grid of this area without a range check.
    EXPECT_GT(area.width, 600);
    EXPECT_GT(area.height, 450);
    EXPECT_LE(area.left + area.width, kScatterImageWidth);
    EXPECT_LE(area.top + area.height, kScatterImageHeight);
}

// Each pixel's records by the reference, and the records outside the axes.
struct ReferencePixels {
    // Keyed by column, then row counted from the top, the same order as ScatterGrid::At takes. A
    // pixel without records has no entry, so the map's size is the number of pixels that must be
    // drawn.
    std::map<std::pair<int, int>, std::vector<double>> zs;
    // Includes the records outside the axes, so it equals the records in the map plus `outside`.
    int64_t counted = 0;
    int64_t outside = 0;
};

ReferencePixels PixelsByReference(const WrittenLog& log, const ReferenceQuery& q,
                                  const ScatterAxes& axes, int width, int height) {
    ReferencePixels pixels;
    for (const CountedRecord& r : CountedByReference(log, q)) {
        ++pixels.counted;
        // Both ends belong to the axis: a record exactly at hi is inside and must land in the last
        // pixel.
        if (r.x < axes.x.lo || r.x > axes.x.hi || r.y < axes.y.lo || r.y > axes.y.hi) {
            ++pixels.outside;
            continue;
        }
        // floor((v - lo) * pixels / (hi - lo)) worked out in long double, hi in the last.
        const auto along = [](double v, Scale scale, int pixels) {
            // Multiplying before dividing keeps a value that falls on a pixel edge there: 2000 on
            // 0 ... 8000 over 652 pixels is 163 exactly. The value hi gives 652, which the minimum
            // brings back to 651.
            return std::min(int(std::floor((long double)(v - scale.lo) * pixels /
                                           (long double)(scale.hi - scale.lo))),
                            pixels - 1);
        };
        const int column = along(r.x, axes.x, width);
        const int up = along(r.y, axes.y, height);
        // `up` counts from the bottom and rows from the top, so with 528 rows a value at lo has up
        // 0 and goes to row 527.
        pixels.zs[{column, height - 1 - up}].push_back(r.z);
    }
    return pixels;
}

// Walks the grid's pixels and looks each one up in the reference, so a pixel drawn without records
// and one left empty in spite of them both fail with their position.
void ExpectSameGrid(const ScatterGrid& grid, const ReferencePixels& reference) {
    EXPECT_EQ(grid.counted, reference.counted);
    EXPECT_EQ(grid.outside, reference.outside);
    size_t drawn = 0;
    // The infinities let the first drawn pixel set both ends of the range.
    double lo = INFINITY;
    double hi = -INFINITY;
    for (int row = 0; row < grid.height; ++row) {
        for (int column = 0; column < grid.width; ++column) {
            const auto it = reference.zs.find({column, row});
            const float mean = grid.At(column, row);
            if (it == reference.zs.end()) {
                // NaN is how the grid marks a pixel without records; a mean of 0 would be a real
                // value.
                EXPECT_TRUE(std::isnan(mean)) << column << ", " << row;
                continue;
            }
            ++drawn;
            double sum = 0;
            for (const double z : it->second) sum += z;
            const double expected = sum / double(it->second.size());
            // Means are compared within a few units in the last place, since the same values added
            // in another order can round differently.
            EXPECT_FLOAT_EQ(mean, float(expected)) << column << ", " << row;
            // The range is taken from the grid's own means and not from the expected ones, so z_lo
            // and z_hi can be compared exactly below.
            lo = std::min(lo, double(mean));
            hi = std::max(hi, double(mean));
        }
    }
    // The loop sees only pixels within the grid. A reference pixel beyond its width or height
    // would go unnoticed there, but leaves `drawn` short here.
    EXPECT_EQ(drawn, reference.zs.size());
    // With nothing drawn, lo and hi are still infinite, and the grid's range is left unchecked.
    if (drawn > 0) {
        EXPECT_EQ(grid.z_lo, lo);
        EXPECT_EQ(grid.z_hi, hi);
    }
}

TEST(ScatterPoints, EveryPixelHoldsTheMeanZOfItsRecords) {
    const WrittenLog log = GeneratedDrive(70000, 5);
    const auto loaded = LoadText("drive.msl", log.Msl());
    const LogStore& store = loaded->store;
    struct Case {
        const char* what;
        ReferenceQuery query;
        ScatterAxes axes;
        int width;
        int height;
    };
    // The 40 x 30 case has only 1200 pixels for its records, so the means are taken over many
    // values. In the last case 101 pixels over 0 ... 100 give each whole number its own column: 99
    // falls at 99.99, so in column 99, and 100 falls at 101 and is drawn back into column 100.
    const Case cases[] = {
        {"the default scales",
         {"RPM", "MAP", "AFR", {}, {}, {}, 0, {}},
         {{0, 8000}, {0, 250}},
         652,
         528},
        {"filters and skip, many records a pixel",
         {"RPM",
          "MAP",
          "AFR",
          {},
          {},
          {{"CLT", FilterOp::GreaterOrEqual, 40}, {"Fuel: Accel enrich", FilterOp::Equal, 100}},
          4,
          {}},
         {{0, 8000}, {0, 250}},
         40,
         30},
        {"narrow axes leave records outside, between the cursors",
         {"RPM",
          "MAP",
          "AFR",
          {},
          {},
          {{"EGO cor1", FilterOp::Less, 110}},
          1,
          RecordRange{1234, 56789}},
         {{2000, 5000}, {50.5, 120}},
         300,
         200},
        {"other channels",
         {"TPS", "CLT", "EGO cor1", {}, {}, {}, 0, {}},
         {{0, 100}, {-40, 120}},
         101,
         161},
    };
    // Each case is computed with both crews, because the result must not depend on how the work is
    // shared out.
    Crew crew(6);
    Crew alone(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RecordSelection selection = SelectionOf(store, c.query);
        const ScatterGrid grid = ComputeScatter(store, selection, c.axes, c.width, c.height, crew);
        // These stop the test at once, because ExpectSameGrid walks the grid by its own size and
        // would otherwise report a failure for pixel after pixel.
        ASSERT_EQ(grid.width, c.width);
        ASSERT_EQ(grid.height, c.height);
        ExpectSameGrid(grid, PixelsByReference(log, c.query, c.axes, c.width, c.height));
        const ScatterGrid one = ComputeScatter(store, selection, c.axes, c.width, c.height, alone);
        EXPECT_EQ(one.counted, grid.counted);
        // Between the two crews only the empty pixels are compared; the values themselves were
        // checked against the reference above.
        for (size_t i = 0; i < grid.mean_z.size(); ++i)
            ASSERT_EQ(std::isnan(one.mean_z[i]), std::isnan(grid.mean_z[i])) << i;
    }
}

TEST(ScatterPoints, TheRealDriveAgreesWithItsText) {
    if (!std::filesystem::is_directory(kRealLogs)) GTEST_SKIP() << "no real logs here";
    const std::filesystem::path path = kRealLogs / "ts_ms2extra333_2016-01-18_drive.msl";
    // Binary mode hands over the line ends as they stand in the file, so both readings start from
    // the same bytes.
    std::ifstream in(path, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    const auto loaded = LoadText("drive.msl", text);
    // The text's own reading, as the cell table's tests take it.
    WrittenLog log;
    {
        std::istringstream lines(text);
        std::vector<std::string> all;
        for (std::string line; std::getline(lines, line);) all.push_back(line);
        auto split = [](const std::string& line) {
            std::vector<std::string> cells;
            std::istringstream s(line);
            for (std::string cell; std::getline(s, cell, '\t');) cells.push_back(cell);
            // getline gives no cell after a trailing tab: "1\t" yields only "1". The empty last
            // cell is added by hand so that the cells still match the names by position.
            if (!line.empty() && line.back() == '\t') cells.push_back("");
            return cells;
        };
        // The names are on the third line and the records start at the fifth. at() throws if the
        // text has fewer than three lines, so an unreadable file fails here and isn't taken for an
        // empty log.
        log.names = split(all.at(2));
        for (size_t i = 4; i < all.size(); ++i) log.cells.push_back(split(all[i]));
    }
    const ReferenceQuery q{"RPM", "MAP", "AFR", {}, {}, {{"TPS", FilterOp::Greater, 1}}, 2, {}};
    const ScatterAxes axes{{0, 8000}, {0, 250}};
    const ScatterArea area = ScatterPlotArea(kScatterImageWidth, kScatterImageHeight);
    Crew crew(3);
    ExpectSameGrid(ComputeScatter(loaded->store, SelectionOf(loaded->store, q), axes, area.width,
                                  area.height, crew),
                   PixelsByReference(log, q, axes, area.width, area.height));
}

// The expected record comes from a plain scan over all counted records, with distances measured in
// pixels of a 652 x 528 area.
TEST(ScatterPoints, AClickFindsTheNearestCountedRecordFirstOfEquals) {
    const WrittenLog log = GeneratedDrive(40000, 9);
    const auto loaded = LoadText("drive.msl", log.Msl());
    const ReferenceQuery q{"RPM", "MAP", "AFR", {}, {}, {{"CLT", FilterOp::Less, 50}}, 3, {}};
    const RecordSelection selection = SelectionOf(loaded->store, q);
    const std::vector<CountedRecord> counted = CountedByReference(log, q);
    const ScatterAxes axes{{0, 8000}, {0, 250}};
    Crew crew(5);
    // Clicks fall on pixel centres, on a pixel's corner and, with (-50, 700), outside the area
    // altogether, where the nearest record must still be found.
    for (const auto& [column, row] :
         {std::pair{0.5, 0.5}, {100.5, 200.5}, {651.5, 527.5}, {320, 264}, {-50, 700}}) {
        SCOPED_TRACE(std::to_string(column) + ", " + std::to_string(row));
        double best = INFINITY;
        int32_t record = -1;
        for (const CountedRecord& r : counted) {
            // Positions stay fractional here, with no rounding to a pixel: 4000 rev/min lies at
            // 326 and 8000 at 652. Records beyond the axes take part too, since nothing leaves
            // them out.
            const double dx = r.x * 652 / 8000 - column;
            // Measured from the top, so a MAP of 250 lies at 0 and a MAP of 0 at 528.
            const double dy = 528 - r.y * 528 / 250 - row;
            // The strict comparison keeps the earlier of two records at the same distance.
            if (dx * dx + dy * dy < best) {
                best = dx * dx + dy * dy;
                record = r.record;
            }
        }
        EXPECT_EQ(NearestCountedRecord(loaded->store, selection, axes, 652, 528, column, row, crew),
                  record);
    }
    RecordSelection none = selection;
    // No record has a CLT both below 50 and above 1000, so nothing is counted and the answer must
    // be empty, not some record number.
    none.filters.push_back({Named(loaded->store, "CLT"), FilterOp::Greater, 1000});
    EXPECT_EQ(NearestCountedRecord(loaded->store, none, axes, 652, 528, 10, 10, crew),
              std::nullopt);
}

// --- The picture ----------------------------------------------------------------------------

// A grid of the plot area of an 800 x 600 picture with the points `set` (column, row, mean).
ScatterGrid GridOf(const std::vector<std::tuple<int, int, float>>& set) {
    const ScatterArea area = ScatterPlotArea(kScatterImageWidth, kScatterImageHeight);
    ScatterGrid grid;
    grid.width = area.width;
    grid.height = area.height;
    // Every pixel starts as NaN, that is without records, so only the points in `set` are drawn.
    grid.mean_z.assign(size_t(area.width) * size_t(area.height), NAN);
    grid.z_lo = INFINITY;
    grid.z_hi = -INFINITY;
    for (const auto& [column, row, z] : set) {
        // The means lie row after row. The index isn't checked, so a point must lie within the
        // plot area.
        grid.mean_z[size_t(row) * size_t(area.width) + size_t(column)] = z;
        grid.z_lo = std::min(grid.z_lo, double(z));
        grid.z_hi = std::max(grid.z_hi, double(z));
        // Each point stands for a single record.
        ++grid.counted;
    }
    return grid;
}

TEST(ScatterPicture, PointsInTheirRampColourOverTheirNeighboursDots) {
    const ScatterArea area = ScatterPlotArea(kScatterImageWidth, kScatterImageHeight);
    // A lone lean point, a rich one, one between, and two neighbours whose dots overlap.
    const ScatterGrid grid =
        GridOf({{100, 100, 18}, {300, 300, 10}, {200, 400, 14}, {500, 50, 12}, {501, 50, 16}});
    QImage image(kScatterImageWidth, kScatterImageHeight, QImage::Format_RGB32);
    DrawScatter(image, grid, {{0, 8000}, {0, 250}}, {"RPM [RPM]", "MAP [kPa]", "AFR [AFR]", 2});
    const auto at = [&](int column, int row) {
        return image.pixel(area.left + column, area.top + row);
    };
    // The points' own means set the ramp's range, 10 to 18, so the highest is pure red and the
    // lowest pure blue. 14 lies halfway between them.
    EXPECT_EQ(at(100, 100), platform::Rgb(255, 0, 0));
    EXPECT_EQ(at(300, 300), platform::Rgb(0, 0, 255));
    EXPECT_EQ(at(200, 400), RampColor(14, 10, 18));
    // The dot round a lone point.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) EXPECT_EQ(at(100 + dx, 100 + dy), at(100, 100));
    // The dot reaches one pixel from its centre, so two columns away the colour has to differ.
    EXPECT_NE(at(102, 100), at(100, 100));
    // Each of two neighbours keeps its own colour.
    EXPECT_EQ(at(500, 50), RampColor(12, 10, 18));
    // The two points are one column apart, so the dot of each covers the other's centre. Drawing
    // every point together with its dot in a single pass would let the later dot wipe out the
    // earlier point's colour.
    EXPECT_EQ(at(501, 50), RampColor(16, 10, 18));
    // The frame round the area, black inside away from points and grid lines.
    EXPECT_EQ(image.pixel(area.left - 1, area.top + 10), platform::clGray);
    // left + width is the first column past the area, so the frame lies outside it and hides no
    // points.
    EXPECT_EQ(image.pixel(area.left + area.width, area.top + 10), platform::clGray);
    EXPECT_EQ(image.pixel(area.left + 10, area.top - 1), platform::clGray);
    EXPECT_EQ(image.pixel(area.left + 10, area.top + area.height), platform::clGray);
    // Grid lines at X's ticks (every 1000 rev/min) and Y's (every 50 kPa), nowhere else.
    const int x_1000 = ScatterColumn(1000, {0, 8000}, area.width);
    const int y_50 = ScatterRow(50, {0, 250}, area.height);
    EXPECT_NE(at(x_1000, 7), platform::clBlack);
    // Three pixels from the tick is black again, which also limits how thick a grid line may be.
    EXPECT_EQ(at(x_1000 + 3, 7), platform::clBlack);
    EXPECT_NE(at(7, y_50), platform::clBlack);
    EXPECT_EQ(at(7, y_50 + 3), platform::clBlack);
    // The key: red at the top, blue at the bottom.
    const int key = area.left + area.width + 20;
    EXPECT_EQ(image.pixel(key, area.top), platform::Rgb(255, 0, 0));
    // The area's last row is top + height - 1; one further down lies the frame.
    EXPECT_EQ(image.pixel(key, area.top + area.height - 1), platform::Rgb(0, 0, 255));
}

TEST(ScatterPicture, RenderedFromTheLogAtEverySize) {
    const WrittenLog log = GeneratedDrive(5000, 2);
    const auto loaded = LoadText("drive.msl", log.Msl());
    const ReferenceQuery q{"RPM", "MAP", "AFR", {}, {}, {}, 0, {}};
    Crew crew(2);
    // The sizes go down to a single pixel, where the plot area need not fit within the picture.
    for (const auto& [w, h] : {std::pair{800, 600}, {333, 257}, {150, 80}, {1, 1}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        QImage image(w, h, QImage::Format_RGB32);
        // The returned grid is what the picture is checked against, so the colours below are
        // judged by the same means and range.
        const ScatterGrid grid = RenderScatterPlot(
            image, loaded->store, SelectionOf(loaded->store, q), {{0, 8000}, {0, 250}}, crew);
        const ScatterArea area = ScatterPlotArea(w, h);
        EXPECT_EQ(grid.width, area.width);
        EXPECT_EQ(grid.height, area.height);
        // Every pixel with records shows its colour where it lies within the picture.
        for (int row = 0; row < grid.height; ++row)
            for (int column = 0; column < grid.width; ++column) {
                const float z = grid.At(column, row);
                // QImage::pixel needs a position within the image, so parts of the area beyond a
                // small picture are passed over.
                if (std::isnan(z) || area.left + column >= w || area.top + row >= h) continue;
                // Stops at the first wrong pixel, as one fault in the drawing could otherwise
                // print thousands of failures.
                ASSERT_EQ(image.pixel(area.left + column, area.top + row),
                          RampColor(z, grid.z_lo, grid.z_hi));
            }
    }
}

}  // namespace
}  // namespace velko
