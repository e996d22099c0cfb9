// The chart: the y of each channel, the scale margin, the traces read back from the window's
// backing image after real loads and clicks, and the failures of the arithmetic.
#include <gtest/gtest.h>

#include "error_message.h"

#include <QImage>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <vector>

#include "chart_fixture.h"
#include "platform/core/colors.h"
#include "platform/core/run_error.h"
#include "platform/gui/canvas.h"
#include "viewer/chart/chart.h"
#include "viewer/core/channels.h"

using namespace platform;
using velko::Channel;
using velko_test::ChartWindow;
using velko_test::Rec;

namespace {

// The y of a value is a 32-bit integer, so these two limits mark the edge between the last value
// that can be charted and the first that raises an error. They appear below both as inputs and as
// an expected result.
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

using platform::testing::MessageOf;

// --- The y of a value ----------------------------------------------------------------------

struct YCase {
    Channel channel;
    double value;
    int32_t y;
    const char* why;
};

// Fractional products are rounded to the nearest integer with halves going to even, and only then
// subtracted from the band's zero line. A Pw1 of 0.5 gives 2.5, which rounds to 2, so y is 100 - 2
// = 98. The integer channels divide with truncation toward zero instead: a Ve2 of -3 gives -1, so
// y is 101. A change of either rounding mode shifts the trace by a pixel, which these pairs
// detect.
TEST(ChannelY, FormulasOfTheTraceTable) {
    const YCase cases[] = {
        {Channel::Pw1, 0, 100, "0 ms on the band's bottom line"},
        {Channel::Pw1, 4.0, 80, "5 px per ms, not 4"},
        {Channel::Pw2, 15, 25, "the 15ms scale line"},
        {Channel::Pw1, 0.5, 98, "R(2.5) is 2, halves to even"},
        {Channel::Ve1, 150, 25, "1 px per 2 units"},
        {Channel::Ve2, -3, 101, "div truncates toward zero"},
        {Channel::Ve1, 3, 99, "div truncates toward zero"},
        {Channel::Dc1, 50.5, 50, "halves to even"},
        {Channel::Dc2, 51.5, 48, "halves to even"},
        {Channel::Dc1, 49.4, 51, "nearest"},
        {Channel::Rpm, 120, 80, "12000 RPM lands in band 1"},
        {Channel::Map, 75, 125, "1 px per kPa"},
        {Channel::Tps, -20, 220, "below band 2 where the formula puts it"},
        {Channel::Afr, 147, 233, "14.7 on the green line"},
        {Channel::Afr, 80, 300, "8.0 itself is not substituted"},
        {Channel::Afr, 180, 200, "18.0 itself is not substituted"},
        {Channel::Afr, 75, 299, "below 8.0 reads as 81"},
        {Channel::Afr, 190, 201, "above 18.0 reads as 179"},
        {Channel::Afr, 0, 299, "no table match"},
        {Channel::Afr, 146.5, 234, "halves to even"},
        {Channel::Clt, 20, 400, "floor at 400"},
        {Channel::Clt, 21, 400, "floor at 400"},
        {Channel::Clt, 22, 399, "first value above the floor"},
        {Channel::Clt, -10, 400, "floor, not 415"},
        {Channel::Clt, 220, 300, "top of band 4"},
        {Channel::Clt, 420, 200, "above band 4 unlimited"},
        {Channel::Mat, 100, 350, "1 px per 2 degrees"},
        {Channel::Mat, 5, 398, "R(2.5) is 2"},
        {Channel::Mat, -40, 420, "below the chart"},
        {Channel::Gego, 101, 350, "R(50.5) is 50"},
        {Channel::Gego, 103, 346, "R(51.5) is 52"},
        {Channel::Gego, 0, 450, "the margin's zero below the chart"},
        {Channel::Gego, kMax32, -2147483198, "2 R(v / 2) is formed in 64 bits"},
        {Channel::Secl, 255, 337, "1 px per 4 s"},
        {Channel::Secl, -5, 401, "div truncates toward zero"},
        {Channel::Rpm, -2147483447.0, kMax32, "largest y that fits"},
    };
    for (const YCase& c : cases) {
        SCOPED_TRACE(std::string(velko::ChannelOf(c.channel).name) + " " + c.why);
        EXPECT_EQ(velko::ValueY(c.channel, c.value), c.y) << c.value;
    }
}

struct YErrorCase {
    Channel channel;
    double value;
    const char* message;
};

// The message tells which step fails. A Pw2 of 2e18 times 5 does not fit the 64-bit rounding, so
// it is an invalid operation. A Mat of -1e19 halves to -5e18, which fits 64 bits but not the
// 32-bit y, so it is a range error. Rpm and Map are subtracted in 32 bits and overflow there: 200
// + 2147483449 is past the limit.
TEST(ChannelY, ValuesBeyondTheArithmeticRaiseTheRunTimeError) {
    const YErrorCase cases[] = {
        {Channel::Rpm, kMin32, "Integer overflow"},
        {Channel::Map, -2147483449.0, "Integer overflow"},
        {Channel::Tps, kMin32, "Integer overflow"},
        {Channel::Dc1, 3e9, "Range check error"},
        {Channel::Dc2, -9223372036854775808.0, "Integer overflow"},
        {Channel::Pw1, 1e300, "Invalid floating point operation"},
        {Channel::Pw2, 2e18, "Invalid floating point operation"},
        {Channel::Mat, -1e19, "Range check error"},
        {Channel::Mat, std::numeric_limits<double>::infinity(), "Invalid floating point operation"},
        {Channel::Gego, kMin32, "Range check error"},
        {Channel::Afr, std::nan(""), "Invalid floating point operation"},
    };
    for (const YErrorCase& c : cases) {
        SCOPED_TRACE(std::string(velko::ChannelOf(c.channel).name) + " " + std::to_string(c.value));
        // The result of ValueY is dropped because only the failure matters. MessageOf gives an
        // empty text when nothing is raised, so a value that is wrongly accepted fails the
        // comparison as well.
        EXPECT_EQ(MessageOf([&] { velko::ValueY(c.channel, c.value); }), c.message);
    }
}

// --- The expected picture --------------------------------------------------------------------

constexpr QRgb kMarker = qRgb(1, 2, 3);

// Paints the pixels of a horizontal line from x = left to the image's right edge as the canvas
// does: rows y - 1 and y for the 2-pixel pen, row y for the 1-pixel pen.
void PaintRow(QImage& image, int left, int y, int width, TColor color) {
    // The wide pen grows upward from y. With width 2 and y 100 this fills rows 99 and 100, and
    // with y 1 it fills rows 0 and 1, so a 2-pixel line at y 0 would start outside the image.
    for (int row = y - width + 1; row <= y; ++row)
        for (int x = left; x < image.width(); ++x) image.setPixel(x, row, color);
}

// Five white and nine gray lines are present in every picture, fourteen in all. The band-3 lines
// are asked for separately because the scale margin shows them only with the air/fuel ratio
// ticked, while the trace area has them whatever is ticked. They sit at 380 minus ten times the
// ratio, so 14.7 is at 380 - 147 = 233.
void PaintGrid(QImage& image, int left, bool band3) {
    for (int y : {1, 100, 200, 300, 400}) PaintRow(image, left, y, 2, clWhite);
    for (int y : {25, 50, 75, 125, 150, 175, 325, 350, 375}) PaintRow(image, left, y, 1, clGray);
    if (!band3) return;
    PaintRow(image, left, 233, 1, clGreen);
    for (int y : {220, 240, 260, 280}) PaintRow(image, left, y, 1, clGray);
}

struct Label {
    int x, y, points;
    TColor color;
    const char* text;
};

// Copies the opaque cell of `label`, drawn alone by the platform canvas, into `image`.
void PaintLabel(QImage& image, const Label& label) {
    // The label is drawn on its own image, filled with a marker color, so that its cell can be
    // told from the surroundings afterwards. Drawn straight into the expected picture, its black
    // background could not be separated from the black around it.
    QImage alone(image.size(), QImage::Format_RGB32);
    alone.fill(kMarker);
    {
        // The inner block ends the canvas before its pixels are read. Tests that keep a canvas
        // alive while comparing call Flush first.
        Canvas canvas(&alone);
        canvas.SetFontName("arial");
        canvas.SetFontSize(label.points);
        canvas.SetFontColor(label.color);
        canvas.SetBrushColor(clBlack);
        canvas.TextOut(label.x, label.y, label.text);
    }
    // Everything that is not the marker is copied, including the black background of the cell.
    // That background is what hides the grid lines behind a label, so copying just the colored
    // glyph pixels would leave lines showing through the text.
    for (int y = 0; y < alone.height(); ++y)
        for (int x = 0; x < alone.width(); ++x)
            if (alone.pixel(x, y) != kMarker) image.setPixel(x, y, alone.pixel(x, y));
}

// Pixels of `actual` inside `area` that differ from `expected`, with the first few listed.
std::string Differences(const QImage& actual, const QImage& expected, QRect area) {
    // All differing pixels are counted but only the first five are spelled out, which keeps a
    // badly wrong picture from flooding the output. An equal area gives an empty text, so callers
    // compare with "". The area must lie inside both images.
    int count = 0;
    std::string first;
    // The bottom and right of a QRect are its last row and column, not one past them, hence the
    // inclusive comparisons.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y)) {
                if (++count <= 5)
                    first += " (" + std::to_string(x) + "," + std::to_string(y) +
                             ")=" + ColorName(actual.pixel(x, y)).toStdString() + " not " +
                             ColorName(expected.pixel(x, y)).toStdString();
            }
    return count == 0 ? "" : std::to_string(count) + " pixels differ:" + first;
}

QImage BlackImage() {
    QImage image(velko::kClientWidth, velko::kClientHeight, QImage::Format_RGB32);
    image.fill(clBlack);
    return image;
}

// The scale blocks as the margin must show them, independent of the channel table.
std::vector<Label> ScaleLabels(Channel channel) {
    // Numbers are placed 6 pixels above the line they name: "15ms" is at 19 for the line at 25,
    // and "16" at 214 for the line at 220. Of the pairs PW, VE and DC, the first channel alone
    // carries the numbers and the second adds just its name, so ticking the second alone shows no
    // scale.
    switch (channel) {
        case Channel::Pw1:
            return {{100, 19, 8, clLime, "15ms"},
                    {100, 44, 8, clLime, "10ms"},
                    {100, 69, 8, clLime, "5ms"},
                    {5, 40, 15, clLime, "PW1"}};
        case Channel::Pw2:
            return {{50, 40, 15, clGreen, "PW2"}};
        case Channel::Ve1:
            return {{130, 19, 8, clWhite, "150"},
                    {130, 44, 8, clWhite, "100"},
                    {130, 69, 8, clWhite, "50"},
                    {5, 10, 15, clWhite, "VE1"}};
        case Channel::Ve2:
            return {{50, 10, 15, clAqua, "VE2"}};
        case Channel::Dc1:
            return {{160, 19, 8, clRed, "75%"},
                    {160, 44, 8, clRed, "50%"},
                    {160, 69, 8, clRed, "25%"},
                    {5, 70, 15, clRed, "DC1"}};
        case Channel::Dc2:
            return {{50, 70, 15, clYellow, "DC2"}};
        case Channel::Rpm:
            return {{70, 119, 8, clRed, "7500"},
                    {70, 144, 8, clRed, "5000"},
                    {70, 169, 8, clRed, "2500"},
                    {5, 110, 15, clRed, "RPM"}};
        case Channel::Map:
            return {{110, 119, 8, clFuchsia, "75"},
                    {110, 144, 8, clFuchsia, "50"},
                    {110, 169, 8, clFuchsia, "25"},
                    {5, 140, 15, clFuchsia, "MAP"}};
        case Channel::Tps:
            return {{130, 119, 8, clAqua, "75"},
                    {130, 144, 8, clAqua, "50"},
                    {130, 169, 8, clAqua, "25"},
                    {5, 170, 15, clAqua, "TPS"}};
        case Channel::Afr:
            return {{120, 214, 8, clYellow, "16"},  {120, 234, 8, clYellow, "14"},
                    {120, 254, 8, clYellow, "12"},  {120, 274, 8, clYellow, "10"},
                    {140, 226, 8, clGreen, "14.7"}, {5, 210, 15, clYellow, "A/F Ratio"}};
        case Channel::Clt:
            return {{110, 319, 8, clSilver, "170"},
                    {110, 344, 8, clSilver, "120"},
                    {110, 369, 8, clSilver, "70"},
                    {5, 310, 15, clSilver, "CLT"}};
        case Channel::Mat:
            return {{140, 319, 8, clTeal, "150"},
                    {140, 344, 8, clTeal, "100"},
                    {140, 369, 8, clTeal, "50"},
                    {5, 340, 15, clTeal, "MAT"}};
        case Channel::Gego:
            return {{170, 319, 8, clLime, "125"},
                    {170, 344, 8, clLime, "100"},
                    {170, 369, 8, clLime, "75"},
                    {5, 370, 15, clLime, "GEGO"}};
        case Channel::Secl:
            return {{55, 310, 15, clPurple, "SECL"}};
    }
    return {};
}

// What DrawScales must draw for the ticked channels: the grid, then the opaque blocks.
void PaintScales(QImage& image, const std::set<Channel>& ticked) {
    // The grid has to come first, since the blocks are opaque and cover the lines they overlap.
    // The image is not cleared here, so a test can call this twice on one image to model a second
    // DrawScales over an earlier one.
    PaintGrid(image, 1, ticked.count(Channel::Afr) > 0);
    for (const velko::ChannelSpec& spec : velko::kChannels)
        if (ticked.count(spec.id))
            for (const Label& label : ScaleLabels(spec.id)) PaintLabel(image, label);
}

QImage ExpectedScales(const std::set<Channel>& ticked) {
    QImage image = BlackImage();
    PaintScales(image, ticked);
    return image;
}

velko::TickedChannels Ticked(const std::set<Channel>& channels) {
    velko::TickedChannels ticked;
    // The bit number is the numeric value of the channel, not its place in the channel table.
    for (Channel c : channels) ticked.set(size_t(c));
    return ticked;
}

// RenderAt with the error of its frame raised, as the window raises it.
void RenderOrRaise(Canvas& canvas, velko::LogStore& store, const velko::TickedChannels& ticked,
                   int32_t p) {
    const velko::Frame frame = velko::RenderAt(canvas, store, ticked, p);
    // A failed drawing is handed back inside the frame rather than thrown. Without this rethrow
    // MessageOf would see a normal return and report an empty text for a position that failed.
    if (frame.error) std::rethrow_exception(frame.error);
}

std::set<Channel> AllChannels() {
    std::set<Channel> all;
    for (const velko::ChannelSpec& spec : velko::kChannels) all.insert(spec.id);
    return all;
}

// --- DrawScales ----------------------------------------------------------------------------

struct ScalesCase {
    const char* why;
    std::set<Channel> ticked;
};

TEST(DrawScales, GridThenOpaqueBlocksOfTheTickedChannels) {
    std::vector<ScalesCase> cases = {
        {"nothing ticked: fourteen lines, no text, no band-3 lines", {}},
        {"only the air/fuel ratio: band 3 lines and its five numbers", {Channel::Afr}},
        {"VE1 white beside VE2 aqua", {Channel::Ve1, Channel::Ve2}},
        {"VE2 alone has no numbers", {Channel::Ve2}},
        {"the row at y 25 is hidden behind three numbers and VE1",
         {Channel::Pw1, Channel::Ve1, Channel::Dc1}},
        {"every block", AllChannels()},
    };
    // Besides the chosen combinations, each channel is drawn alone, so a wrong block is reported
    // under its own name and cannot be hidden by a neighbor.
    for (const velko::ChannelSpec& spec : velko::kChannels) cases.push_back({spec.name, {spec.id}});
    for (const ScalesCase& c : cases) {
        SCOPED_TRACE(c.why);
        QImage image = BlackImage();
        {
            Canvas canvas(&image);
            velko::DrawScales(canvas, Ticked(c.ticked));
        }
        EXPECT_EQ(Differences(image, ExpectedScales(c.ticked), image.rect()), "");
    }
}

// Unticking a channel does not erase its block on the next call; the caller has to black out the
// picture for that. The last step draws RPM again and must give the clean picture, because the
// opaque block covers the lines that had crossed it.
TEST(DrawScales, NeverClearsAndRepeatsTheSamePicture) {
    QImage image = BlackImage();
    Canvas canvas(&image);
    velko::DrawScales(canvas, Ticked({Channel::Rpm}));
    velko::DrawScales(canvas, Ticked({}));
    // The canvas stays in use after the comparison, so its drawing is flushed into the image by
    // hand.
    canvas.Flush();
    QImage kept = ExpectedScales({Channel::Rpm});
    // Repainting only the grid sends the lines at 125, 150 and 175 through the RPM numbers, which
    // is the state the second call must leave.
    PaintScales(kept, {});
    EXPECT_EQ(Differences(image, kept, image.rect()), "")
        << "the RPM block stays, crossed by the redrawn lines, after its box is cleared";
    velko::DrawScales(canvas, Ticked({Channel::Rpm}));
    canvas.Flush();
    EXPECT_EQ(Differences(image, ExpectedScales({Channel::Rpm}), image.rect()), "");
}

// A red brush is left on the canvas beforehand. If DrawScales did not choose its own brush, the
// label cells would come out red instead of black.
TEST(DrawScales, TextIsOpaqueOverAnyBrushLeftBefore) {
    QImage image = BlackImage();
    Canvas canvas(&image);
    canvas.SetBrushColor(clRed);
    velko::DrawScales(canvas, Ticked({Channel::Ve1}));
    canvas.Flush();
    EXPECT_EQ(Differences(image, ExpectedScales({Channel::Ve1}), image.rect()), "");
}

// --- RenderAt through the window -------------------------------------------------------------

constexpr int kTraceColumn = 405;  // record 5 at position 0, clear of the cursor line

struct TraceCase {
    Channel channel;
    const char* text;  // the log field; for the air/fuel ratio, Afr10
    int y;
};

// Column 400 shows the record at the current position, so at position 0 record 5 is at x 405. Ten
// equal records make the trace a flat line there, which allows the exact row to be checked: the
// pixel at y must have the channel's color and those directly above and below must not.
TEST_F(ChartWindow, EachTraceLandsWhereItsFormulaPutsIt) {
    const TraceCase cases[] = {
        {Channel::Dc1, "50.5", 50},  {Channel::Dc1, "51.5", 48},  {Channel::Dc2, "49.4", 51},
        {Channel::Gego, "101", 350}, {Channel::Gego, "103", 346}, {Channel::Afr, "147", 233},
        {Channel::Afr, "80", 300},   {Channel::Afr, "180", 200},  {Channel::Afr, "75", 299},
        {Channel::Afr, "190", 201},  {Channel::Clt, "20", 400},   {Channel::Clt, "21", 400},
        {Channel::Clt, "22", 399},   {Channel::Clt, "-10", 400},  {Channel::Clt, "220", 300},
        {Channel::Ve2, "-3", 101},   {Channel::Ve1, "150", 25},   {Channel::Secl, "255", 337},
        {Channel::Rpm, "120", 80},   {Channel::Pw1, "4.0", 80},   {Channel::Pw2, "10", 50},
        {Channel::Map, "250", -50},  {Channel::Tps, "-150", 350}, {Channel::Mat, "100", 350},
        {Channel::Mat, "-99", 450},
    };
    for (const TraceCase& c : cases) {
        const velko::ChannelSpec& spec = velko::ChannelOf(c.channel);
        SCOPED_TRACE(std::string(spec.name) + " " + c.text);
        // A new window for each case resets the table rows handed out by SetAfr as well as the
        // error list, so the cases do not depend on their order.
        NewWindow();
        UntickAll();
        Rec rec;
        if (c.channel == Channel::Afr) {
            // The ratio cannot be written into the log directly. SetAfr adds a table row that
            // turns an oxygen reading into the wanted value, and this must happen before the load.
            SetAfr(rec, std::stod(c.text));
        } else {
            rec.*velko_test::FieldOf(c.channel) = c.text;
        }
        Load(std::vector<Rec>(10, rec));
        ASSERT_EQ(errors_, std::vector<std::string>{});
        // The box is ticked after the load, with all others off, so the trace comes from the
        // click's redraw and no other trace can cover it.
        Tick(c.channel, true);
        EXPECT_EQ(Store().CurrentPos, 0);
        // A Map of 250 gives 200 - 250 = -50, above the image. The whole column is then searched
        // for the color, so a trace clamped to the edge row would fail instead of passing
        // unnoticed.
        if (c.y < 0 || c.y >= velko::kClientHeight) {
            for (int y = 0; y < velko::kClientHeight; ++y)
                EXPECT_NE(Pixel(kTraceColumn, y), spec.color) << "y " << y;
            continue;
        }
        EXPECT_EQ(ColorName(Pixel(kTraceColumn, c.y)), ColorName(spec.color));
        EXPECT_NE(Pixel(kTraceColumn, c.y - 1), spec.color);
        EXPECT_NE(Pixel(kTraceColumn, c.y + 1), spec.color);
    }
}

struct MarginCase {
    Channel channel;
    int zero_y;   // y of the margin's zeros
    int value_y;  // y of the records' value
};

// Outside the log the arrays hold zeros, and these are drawn through the same formulas as real
// values. An air/fuel value of 0 reads as 81, so its margin line is at 380 - 81 = 299, and Gego's
// is at 450, below the chart.
TEST_F(ChartWindow, MarginZerosBeforeTheFirstAndAfterTheLastRecord) {
    Rec rec;
    rec.pw1 = rec.pw2 = "10";
    rec.ve1 = rec.ve2 = "100";
    rec.dc1 = rec.dc2 = "30";
    rec.rpm = "50";
    rec.map = "60";
    rec.tps = "40";
    SetAfr(rec, 147);
    rec.clt = "120";
    rec.mat = "100";
    rec.gego = "100";
    rec.secl = "100";
    const MarginCase cases[] = {
        {Channel::Pw1, 100, 50},   {Channel::Pw2, 100, 50},   {Channel::Ve1, 100, 50},
        {Channel::Ve2, 100, 50},   {Channel::Dc1, 100, 70},   {Channel::Dc2, 100, 70},
        {Channel::Rpm, 200, 150},  {Channel::Map, 200, 140},  {Channel::Tps, 200, 160},
        {Channel::Afr, 299, 233},  {Channel::Clt, 400, 350},  {Channel::Mat, 400, 350},
        {Channel::Gego, 450, 350}, {Channel::Secl, 400, 375},
    };
    UntickAll();
    // With 250 records, column 300 is record -100 at the start position and record 150 at the end
    // position, while column 500 is record 100 and then 350. The same columns therefore show
    // margin and data in turn.
    Load(std::vector<Rec>(250, rec));
    ASSERT_EQ(Store().RecordCount, 250);
    for (const MarginCase& c : cases) {
        const velko::ChannelSpec& spec = velko::ChannelOf(c.channel);
        SCOPED_TRACE(spec.name);
        // The previous pass left the window at the end of the log, so each channel first goes back
        // to position 0.
        form_->startbtn->click();
        Tick(c.channel, true);
        ASSERT_EQ(Store().CurrentPos, 0);
        EXPECT_EQ(ColorName(Pixel(300, c.zero_y)), ColorName(spec.color)) << "before record 0";
        EXPECT_NE(Pixel(300, c.value_y), spec.color);
        EXPECT_EQ(ColorName(Pixel(500, c.value_y)), ColorName(spec.color)) << "records";
        form_->endbtn->click();
        // The end position equals the record count, one past the last record, 249. The cursor
        // column 400 is then already in the margin, and 401 is the first margin column the cursor
        // line does not cover.
        ASSERT_EQ(Store().CurrentPos, 250);
        EXPECT_EQ(ColorName(Pixel(300, c.value_y)), ColorName(spec.color)) << "the last records";
        EXPECT_EQ(ColorName(Pixel(401, c.zero_y)), ColorName(spec.color)) << "after the last";
        EXPECT_EQ(ColorName(Pixel(700, c.zero_y)), ColorName(spec.color)) << "after the last";
        EXPECT_NE(Pixel(500, c.value_y), spec.color);
        // Several channels share a row, such as Pw1 and Pw2 at 50, so only one may be ticked at a
        // time.
        Tick(c.channel, false);
    }
    EXPECT_EQ(errors_, std::vector<std::string>{});
}

// Background, grid with band 3, caption and cursor line in the trace area.
QImage ExpectedEmptyTraceArea(const char* caption) {
    // The margin left of x 200 stays black here and must be kept out of the comparison, since it
    // holds scales that this picture does not model. The cursor line is painted last because it
    // crosses the grid.
    QImage image = BlackImage();
    PaintGrid(image, 200, true);
    PaintLabel(image, {370, 406, 10, clWhite, caption});
    for (int y = 1; y < 400; ++y) image.setPixel(400, y, clWhite);
    return image;
}

const QRect kTraceArea(200, 0, velko::kClientWidth - 200, velko::kClientHeight);

TEST_F(ChartWindow, EveryBoxUntickedLeavesGridCaptionAndCursor) {
    Rec first, second;
    first.time = "12.500";
    second.time = "12.600";
    // The values differ from zero so that a trace drawn in spite of its unticked box would show up
    // as differing pixels.
    for (Rec* r : {&first, &second}) {
        r->rpm = "30";
        r->pw1 = "5";
        r->secl = "7";
        r->gego = "100";
    }
    Load({first, second});
    UntickAll();
    EXPECT_EQ(Differences(form_->ChartImage(), ExpectedEmptyTraceArea("12.500 Sec Elapsed Time"),
                          kTraceArea),
              "");
    form_->SSForward->click();
    EXPECT_EQ(Differences(form_->ChartImage(), ExpectedEmptyTraceArea("12.600 Sec Elapsed Time"),
                          kTraceArea),
              "");
    // The end position has no record, so its time text is empty and the caption is left with its
    // fixed part.
    form_->endbtn->click();
    EXPECT_EQ(
        Differences(form_->ChartImage(), ExpectedEmptyTraceArea(" Sec Elapsed Time"), kTraceArea),
        "");
}

// Position 7 serves as a probe: RenderAt sets CurrentPos when it draws, so finding it unchanged
// shows that it returned before doing anything. The box is clicked twice to restore its tick.
TEST_F(ChartWindow, BeforeAnyLoadNothingIsDrawn) {
    // A deep copy is needed, because the window goes on using its own image.
    const QImage before = form_->ChartImage().copy();
    Store().CurrentPos = 7;
    form_->rpmcb->click();
    form_->rpmcb->click();
    form_->Handle(&velko::TForm1::FormPaint);
    EXPECT_EQ(Differences(form_->ChartImage(), before, before.rect()), "");
    EXPECT_EQ(Store().CurrentPos, 7);
    EXPECT_EQ(form_->rpmcb->text().toStdString(), "RPM") << "no readout either";
}

// With y = 200 - map the records are at 190, 180, 170, 180, 180 and 110. Record 1 falls on column
// 400 under the cursor line and is therefore left out of the checked points.
TEST_F(ChartWindow, TraceIsAPolylineOfOneColumnPerRecord) {
    UntickAll();
    std::vector<Rec> records(6);
    const char* maps[] = {"10", "20", "30", "20", "20", "90"};
    for (size_t i = 0; i < records.size(); ++i) records[i].map = maps[i];
    Load(records);
    form_->SSForward->click();
    ASSERT_EQ(Store().CurrentPos, 1);
    Tick(Channel::Map, true);
    // Column x shows record x - 399 at position 1: record 0 at 399, record 2 at 401.
    const int vertices[][2] = {{399, 190}, {401, 170}, {402, 180}, {403, 180}, {404, 110}};
    for (const auto& v : vertices) EXPECT_EQ(Pixel(v[0], v[1]), clFuchsia) << v[0];
    // The last step climbs 70 rows within one column. Each row between must be colored in column
    // 403 or 404, so the rise has no gaps, but the column where the line switches is left open.
    for (int y = 111; y < 180; ++y)
        EXPECT_TRUE(Pixel(403, y) == clFuchsia || Pixel(404, y) == clFuchsia) << "rise, y " << y;
    // Nothing beyond the ends of the segments that meet at (402, 180).
    EXPECT_EQ(Pixel(402, 169), clBlack);
    EXPECT_EQ(Pixel(402, 181), clBlack);
    EXPECT_EQ(Pixel(398, 200), clFuchsia) << "margin before record 0";
}

// At position 0 record 0 lies on the cursor column. Row 150 is also a gray grid line, so the two
// pixels show the whole order: grid, then trace, then cursor.
TEST_F(ChartWindow, CursorLineIsDrawnLastOverTheTraces) {
    UntickAll();
    Rec rec;
    rec.map = "50";
    Load({rec, rec, rec});
    Tick(Channel::Map, true);
    EXPECT_EQ(Pixel(400, 150), clWhite);
    EXPECT_EQ(Pixel(401, 150), clFuchsia);
}

TEST_F(ChartWindow, ScaleMarginChangesOnlyWhenScalesAreDrawn) {
    Rec rec;
    LoadLines({rec.Line(), "\"MARK 001\"", rec.Line()});
    const QRect margin(0, 0, 200, 424);
    std::set<Channel> ticked;
    for (const velko::ChannelSpec& spec : velko::kChannels)
        if (form_->ChannelBox(spec.id)->isChecked()) ticked.insert(spec.id);
    // SECL has to start unticked, or ticking it later would change nothing and the test would
    // prove nothing.
    ASSERT_EQ(ticked.count(Channel::Secl), 0u);
    EXPECT_EQ(Differences(form_->ChartImage(), ExpectedScales(ticked), margin), "") << "the load";

    Tick(Channel::Rpm, false);
    Tick(Channel::Secl, true);
    EXPECT_EQ(Differences(form_->ChartImage(), ExpectedScales(ticked), margin), "")
        << "check box clicks only redraw the traces";

    // The first click starts the run and the second stops it, so no timer tick can alter the
    // picture during the comparison.
    form_->runbtn->click();
    form_->runbtn->click();
    EXPECT_FALSE(form_->runtimer->isActive());
    // The expected margin is built in two layers, the old picture and then the new set over it,
    // because the run button draws scales without clearing.
    QImage expected = ExpectedScales(ticked);
    ticked.erase(Channel::Rpm);
    ticked.insert(Channel::Secl);
    PaintScales(expected, ticked);
    EXPECT_EQ(Differences(form_->ChartImage(), expected, margin), "")
        << "the run button adds SECL and keeps the cleared RPM block";

    form_->MARKList->click();
    ASSERT_FALSE(form_->marklbox->isHidden());
    EXPECT_EQ(Differences(form_->ChartImage(), ExpectedScales(ticked), margin), "")
        << "the black-out before the list removes RPM";
    EXPECT_EQ(errors_, std::vector<std::string>{});
}

struct OverflowCase {
    Channel channel;
    const char* text;
    const char* message;
};

// Record 5 alone is bad, so its trace is drawn at the zero line through record 4, at column 404,
// and then breaks off. The error ends the frame before the cursor line, which is why row 30, where
// no grid line runs, is still black at column 400.
TEST_F(ChartWindow, ValueBeyondTheArithmeticShowsItsErrorOnceAndKeepsTheWindowUsable) {
    const OverflowCase cases[] = {
        {Channel::Rpm, "-2147483648", "Integer overflow."},
        {Channel::Dc1, "3e9", "Range check error."},
        {Channel::Pw1, "1e300", "Invalid floating point operation."},
        {Channel::Gego, "-2147483648", "Range check error."},
    };
    for (const OverflowCase& c : cases) {
        const velko::ChannelSpec& spec = velko::ChannelOf(c.channel);
        SCOPED_TRACE(std::string(spec.name) + " " + c.text);
        NewWindow();
        Rec plain;
        plain.ve1 = "40";
        std::vector<Rec> records(20, plain);
        records[5].*velko_test::FieldOf(c.channel) = c.text;
        Load(records);
        EXPECT_EQ(errors_, std::vector<std::string>{c.message});
        EXPECT_EQ(Store().CurrentPos, 0);
        EXPECT_TRUE(Store().LogLoaded);
        const int zero_y = velko::ValueY(c.channel, 0);
        EXPECT_EQ(ColorName(Pixel(402, zero_y)), ColorName(spec.color))
            << "the trace up to the failing record stays";
        EXPECT_EQ(Pixel(400, 30), clBlack) << "no cursor line";
        // Pw1 is drawn ahead of VE1, so its failure leaves no VE1 trace to look for. For the
        // others, a VE1 of 40 is at 100 - 20 = 80.
        if (c.channel != Channel::Pw1) {
            EXPECT_EQ(Pixel(405, 80), clWhite) << "VE1, drawn before, stays";
        }

        // Clearing the list first makes the later checks prove that unticking the bad channel
        // redraws without a further error.
        errors_.clear();
        Tick(c.channel, false);
        EXPECT_EQ(errors_, std::vector<std::string>{});
        EXPECT_EQ(Pixel(400, 30), clWhite) << "a full picture without the channel";
        EXPECT_EQ(Pixel(405, 80), clWhite);
        form_->endbtn->click();
        EXPECT_EQ(errors_, std::vector<std::string>{});
        EXPECT_EQ(Store().CurrentPos, 20);
    }
}

// --- RenderAt without a window ---------------------------------------------------------------

class ChartStore : public ::testing::Test {
  protected:
    void SetUp() override {
        store_.ResizeForLoad(3, 0);
        // Record r is stored at index r + 1000, since 1000 margin entries come before the first
        // record.
        for (int r = 0; r < 3; ++r) store_.Rpm100[r + 1000] = 10 * (r + 1);
    }
    velko::LogStore store_;
    QImage image_ = BlackImage();
    // Declared after the image it points to, so the canvas is destroyed first.
    Canvas canvas_{&image_};
    velko::TickedChannels panel_ = Ticked(AllChannels());
};

TEST_F(ChartStore, NotLoadedDrawsNothingAndKeepsCurrentPos) {
    velko::LogStore empty;
    empty.CurrentPos = 9;
    velko::RenderAt(canvas_, empty, panel_, 0);
    canvas_.Flush();
    EXPECT_EQ(empty.CurrentPos, 9);
    EXPECT_EQ(Differences(image_, BlackImage(), image_.rect()), "");
}

// The leftmost column, x 200, reads record p - 200, which is index p + 800. Position -800 thus
// reads index 0 and is the last to work on that side, while -801 would read index -1. On the other
// side the limit moves with the record count, here 3.
TEST_F(ChartStore, PositionsAtTheEndsOfTheArraysDrawAndBeyondRaiseRangeCheckError) {
    for (int32_t p : {-800, -1, 0, 3, 3 + 599}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(MessageOf([&] { RenderOrRaise(canvas_, store_, panel_, p); }), "");
        EXPECT_EQ(store_.CurrentPos, p);
    }
    for (int32_t p : {-801, 3 + 600, kMax32 - 1000}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(MessageOf([&] { RenderOrRaise(canvas_, store_, panel_, p); }),
                  "Range check error");
        EXPECT_EQ(store_.CurrentPos, p) << "set before drawing";
    }
}

// Later drawing on the same canvas inherits this state: the clip shuts out the scale margin, the
// pen rests where the cursor line ended, and the font is the caption's.
TEST_F(ChartStore, LeavesTheCanvasClippedToTheTraceArea) {
    velko::RenderAt(canvas_, store_, panel_, 1);
    EXPECT_EQ(canvas_.Clip(), QRect(200, 0, 600, 600));
    EXPECT_EQ(canvas_.PenPos(), QPoint(400, 400));
    EXPECT_EQ(canvas_.PenColor(), clWhite);
    EXPECT_EQ(canvas_.PenWidth(), 1);
    EXPECT_EQ(canvas_.BrushColor(), clBlack);
    EXPECT_EQ(canvas_.FontColor(), clWhite);
    EXPECT_EQ(canvas_.FontSize(), 10);
    canvas_.Flush();
    // The assertion stops at the first wrong pixel, so a stray trace in the margin gives one
    // message instead of thousands.
    for (int y = 0; y < image_.height(); ++y)
        for (int x = 0; x < 200; ++x) ASSERT_EQ(image_.pixel(x, y), clBlack) << x << "," << y;
}

struct CaptionCase {
    const char* why;
    std::string time;
};

TEST_F(ChartStore, ATimeTextPastTheRightEdgeIsCutWithoutChangingThePicture) {
    std::string accents;  // "é" in UTF-8
    // The letter takes two bytes, so this text is also 2000 bytes long but has only 1000
    // characters.
    for (int i = 0; i < 1000; ++i) accents += "\xC3\xA9";
    const CaptionCase cases[] = {
        {"the narrowest letters", std::string(2000, 'i')},
        {"apostrophes", std::string(2000, '\'')},
        {"UTF-8 accents", accents},
        {"Latin-1 accents", std::string(2000, '\xE9')},
    };
    const QRect caption_band(200, 402, 592, 22);  // below the grid, above the control panel
    for (const CaptionCase& c : cases) {
        // The reference is made by rendering with an empty time and then drawing the uncut caption
        // by hand. It relies on RenderAt leaving its font, brush and clip on the canvas. Index
        // 1001 is record 1, the one at the rendered position.
        SCOPED_TRACE(c.why);
        // The whole text drawn where the caption goes, with the caption's font.
        store_.TimeText.Set(1001, "");
        velko::RenderAt(canvas_, store_, panel_, 1);
        canvas_.TextOut(370, 406, c.time + " Sec Elapsed Time");
        canvas_.Flush();
        const QImage whole = image_.copy();

        store_.TimeText.Set(1001, c.time);
        velko::RenderAt(canvas_, store_, panel_, 1);
        canvas_.Flush();
        EXPECT_EQ(Differences(image_, whole, caption_band), "");
        // The result is shorter than the time alone although the caption adds words to it, so the
        // cut happens in CaptionText and is not left to the clip.
        EXPECT_LT(velko::CaptionText(c.time).size(), c.time.size()) << "cut before drawing";
    }
    // The length of the caption must stay bounded however long the field is, while a time of
    // ordinary length keeps its full text.
    const std::string huge(90'000'000, '1');
    EXPECT_LE(velko::CaptionText(huge).size(), 800u);
    EXPECT_EQ(velko::CaptionText("81.250"), "81.250 Sec Elapsed Time");
}

}  // namespace
