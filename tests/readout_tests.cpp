// The cursor record in the control panel: readout captions of the check boxes and the eight
// engine-status indicators, as pure texts and through the window after real loads.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "chart_fixture.h"
#include "platform/core/colors.h"
#include "platform/core/run_error.h"
#include "platform/widgets/palette.h"
#include "viewer/core/readouts.h"
#include "viewer/window/snapshot.h"

using namespace platform;
using velko::Channel;
using velko::Indicator;
using velko_test::ChartWindow;
using velko_test::Rec;

namespace {

struct ReadoutCase {
    Channel channel;
    double value;
    const char* caption;
};

TEST(ReadoutText, PrefixesAndFormats) {
    // The rows sit on the edges of each format. AFR is clipped by text just outside 80 to 180,
    // while both limits themselves still print as numbers: 80 gives 8.00 and 79.9 gives <8. The
    // fixed formats keep four significant digits, so a scaled value of 10000 or more turns to an
    // exponent, as 12345 does to 1.235E4. RPM is multiplied by 100 first, so 120 becomes 12000 and
    // then 1.2E4. The whole-number channels have no such limit and print 100000 in full.
    const ReadoutCase cases[] = {
        {Channel::Pw1, 7.25, "PW1: 7.3"},  // halves away from zero
        {Channel::Pw1, 12.34, "PW1: 12.3"},
        {Channel::Pw1, 0, "PW1: 0.0"},
        {Channel::Pw2, 99.95, "PW2: 100.0"},
        {Channel::Mat, -5.25, "MAT: -5.3"},
        {Channel::Mat, -0.04, "MAT: 0.0"},       // no sign on a value that rounds to zero
        {Channel::Mat, 1234.56, "MAT: 1235.0"},  // four significant digits
        {Channel::Dc1, 0.15, "DC1: 0.2"},
        {Channel::Dc2, 12345, "DC2: 1.235E4"},
        {Channel::Dc1, 10000, "DC1: 1E4"},
        {Channel::Afr, 79.9, "AFR: <8"},
        {Channel::Afr, 80, "AFR: 8.00"},
        {Channel::Afr, 147, "AFR: 14.70"},
        {Channel::Afr, 180, "AFR: 18.00"},
        {Channel::Afr, 180.5, "AFR: >18"},
        {Channel::Afr, 0, "AFR: <8"},
        {Channel::Afr, 126.75, "AFR: 12.68"},
        {Channel::Rpm, 35, "RPM: 3500"},
        {Channel::Rpm, 0, "RPM: 0"},
        {Channel::Rpm, 120, "RPM: 1.2E4"},
        {Channel::Rpm, 100, "RPM: 1E4"},
        {Channel::Rpm, -35, "RPM: -3500"},
        {Channel::Rpm, std::numeric_limits<int32_t>::max(), "RPM: 2.147E11"},
        {Channel::Ve1, 84, "VE1: 84"},
        {Channel::Ve2, -5, "VE2: -5"},
        {Channel::Map, 100000, "MAP: 100000"},
        {Channel::Tps, 3, "TPS: 3"},
        {Channel::Clt, -40, "CLT: -40"},
        {Channel::Gego, std::numeric_limits<int32_t>::min(), "GEGO: -2147483648"},
        {Channel::Secl, 255, "SECL: 255"},
    };
    for (const ReadoutCase& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(velko::ReadoutText(c.channel, c.value), c.caption);
    }
}

// Indicators by weight, 128 first; `on` has bit 7 for ebit8 down to bit 0 for RUNNING.
struct BitsCase {
    const char* text;
    // The expected states after limiting to 0..255, not the raw number: "256" and "1000" both
    // expect 0xFF and "-1" expects 0x00.
    int on;
    // The off caption of indicator 5 differs with the text: empty text expects AFTSTRT:N, a number
    // with that bit clear expects AFTRSTRT:N. The two spellings are deliberate expectations and
    // must not be unified.
    const char* afterstart_off;
};

const char* const kOnCaptions[] = {"EBIT8:Y", "EBIT7:Y",   "DECEL:Y", "ACCEL:Y",
                                   "WRMUP:Y", "AFTSTRT:Y", "CRANK:Y", "RUN:Y"};
// The null entry at index 5 sends ExpectedCaption to the case's own `afterstart_off`.
const char* const kOffCaptions[] = {"EBIT8:N", "EBIT7:N", "DECEL:N", "ACCEL:N",
                                    "WRMUP:N", nullptr,   "CRANK:N", "RUN:N"};

// Index i reads bit 7 - i. For 0xC1, binary 11000001, indexes 0, 1 and 7 are on; index 5 reads bit
// 2, finds it clear and has no fixed caption, so the result is the case's AFTRSTRT:N.
std::string ExpectedCaption(const BitsCase& c, int i) {
    const bool on = (c.on >> (7 - i)) & 1;
    if (on) return kOnCaptions[i];
    return kOffCaptions[i] != nullptr ? kOffCaptions[i] : c.afterstart_off;
}

// The order matters to the window test, which loads these rows as consecutive records and reuses
// row 0 as the all-off expectation for the record it adds at the end. Numbers above 255 turn every
// indicator on; they are not cut to their low eight bits, which for 256 would leave all of them
// off. Leading blanks and a plus sign are accepted.
const BitsCase kBitsCases[] = {
    {"0", 0x00, "AFTRSTRT:N"},    {"", 0x00, "AFTSTRT:N"},     {"193", 0xC1, "AFTRSTRT:N"},
    {"96", 0x60, "AFTRSTRT:N"},   {"255", 0xFF, "AFTRSTRT:N"}, {"256", 0xFF, "AFTRSTRT:N"},
    {"1000", 0xFF, "AFTRSTRT:N"}, {"-1", 0x00, "AFTRSTRT:N"},  {"4", 0x04, "AFTRSTRT:N"},
    {"  12", 0x0C, "AFTRSTRT:N"}, {"+3", 0x03, "AFTRSTRT:N"},  {"128", 0x80, "AFTRSTRT:N"},
};

TEST(DecodeEngineBits, WeightsFrom128DownTo1) {
    for (const BitsCase& c : kBitsCases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        const auto states = velko::DecodeEngineBits(c.text);
        for (int i = 0; i < velko::kIndicatorCount; ++i) {
            SCOPED_TRACE(i);
            const bool on = (c.on >> (7 - i)) & 1;
            EXPECT_EQ(states[size_t(i)].caption, ExpectedCaption(c, i));
            EXPECT_EQ(states[size_t(i)].background, on ? clYellow : clBlue);
            EXPECT_EQ(states[size_t(i)].font, on ? clBlack : clWhite);
        }
    }
}

// Blanks are allowed before the digits but not after them, and 2147483648 is one more than a
// signed 32-bit integer holds.
TEST(DecodeEngineBits, OnlyTheIntegersOfTheLogReaderAreAccepted) {
    for (const char* text : {"abc", "12 ", "1.0", "0x10", "$10", " ", "-", "2147483648", "1e3"}) {
        SCOPED_TRACE(text);
        // Stays empty if nothing is thrown, so accepted text fails the comparison below instead of
        // passing unnoticed.
        std::string message;
        try {
            velko::DecodeEngineBits(text);
        } catch (const RunError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, std::string("'") + text + "' is not a valid integer value");
    }
}

// --- Through the window ----------------------------------------------------------------------

class ReadoutWindow : public ChartWindow {
  protected:
    std::string Caption(Channel channel) {
        return form_->ChannelBox(channel)->text().toStdString();
    }

    // Checks the live labels against the same table and bit order as the pure decoding tests, so
    // both levels share one expectation.
    void ExpectIndicators(const BitsCase& c) {
        for (int i = 0; i < velko::kIndicatorCount; ++i) {
            const QLabel* label = form_->IndicatorLabel(Indicator(i));
            SCOPED_TRACE(label->objectName().toStdString());
            const bool on = (c.on >> (7 - i)) & 1;
            EXPECT_EQ(label->text().toStdString(), ExpectedCaption(c, i));
            EXPECT_EQ(ColorName(platform::BackgroundColor(label)),
                      ColorName(on ? clYellow : clBlue));
            EXPECT_EQ(ColorName(platform::FontColor(label)), ColorName(on ? clBlack : clWhite));
        }
    }
};

TEST_F(ReadoutWindow, IndicatorsFollowTheCursorRecord) {
    std::vector<Rec> records;
    for (const BitsCase& c : kBitsCases) {
        Rec r;
        r.bits = c.text;
        records.push_back(r);
    }
    Rec after;  // 128 followed by 0 turns ebit8 off again
    after.bits = "0";
    records.push_back(after);
    Load(records);
    ASSERT_EQ(errors_, std::vector<std::string>{});
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i) + " '" + records[i].bits + "'");
        // The load already shows record 0, so only later records need a step, one click each.
        if (i > 0) form_->SSForward->click();
        ASSERT_EQ(Store().CurrentPos, int32_t(i));
        // The last record, `after`, lies beyond the table and carries "0", the text of row 0.
        ExpectIndicators(i < std::size(kBitsCases) ? kBitsCases[i] : kBitsCases[0]);
    }
}

// The load itself accepts the bad text; the error appears only when the cursor reaches that record
// and its indicators are decoded.
TEST_F(ReadoutWindow, TextThatIsNoIntegerStopsTheRedrawBeforeReadoutsAndTraces) {
    Rec good, bad;
    good.bits = "193";
    good.ve1 = "40";
    bad.bits = "abc";
    bad.ve1 = "60";
    bad.time = "9.9";
    Load({good, bad, good});
    ASSERT_EQ(errors_, std::vector<std::string>{});
    form_->SSForward->click();
    // The window's message ends in a full stop, which the exception text checked in the decoding
    // test lacks.
    EXPECT_EQ(errors_, std::vector<std::string>{"'abc' is not a valid integer value."});
    // The position has moved on although the redraw was cut short, so the indicators and readouts
    // below still show record 0.
    EXPECT_EQ(Store().CurrentPos, 1);
    ExpectIndicators({"193", 0xC1, "AFTRSTRT:N"});
    EXPECT_EQ(Caption(Channel::Ve1), "VE1: 40") << "no readout of the failing record";
    EXPECT_EQ(Pixel(400, 30), clBlack) << "no cursor line";
    EXPECT_EQ(Pixel(400, 80), clBlack) << "no VE1 trace";
    EXPECT_EQ(Pixel(300, 25), clGray) << "the grid is drawn";
    EXPECT_EQ(Pixel(372, 410), clBlack) << "no caption";

    // Emptied so that the next check sees only errors from the step to the third record.
    errors_.clear();
    form_->SSForward->click();
    EXPECT_EQ(errors_, std::vector<std::string>{});
    ExpectIndicators({"193", 0xC1, "AFTRSTRT:N"});
    // The same pixel was black after the failed redraw, which shows that the probe does hit the
    // cursor line and that drawing recovers.
    EXPECT_EQ(Pixel(400, 30), clWhite);
}

TEST_F(ReadoutWindow, CaptionsAfterALoadAndAStep) {
    Rec first, second;
    first.pw1 = "7.25";
    first.pw2 = "12.34";
    first.ve1 = "84";
    first.ve2 = "-5";
    first.dc1 = "0";
    first.dc2 = "99.95";
    first.rpm = "35";
    first.map = "99";
    first.tps = "3";
    SetAfr(first, 147);
    // Rounding happens twice on different rules: the reader stores 22.5 as 22 for this
    // whole-number channel, while the readout text turns 7.25 into 7.3.
    first.clt = "22.5";  // the reader rounds halves to even
    first.mat = "-5.25";
    first.gego = "103";
    first.secl = "255";
    second.rpm = "120";
    second.mat = "-0.04";
    second.dc2 = "12345";
    SetAfr(second, 79.9);
    Load({first, second});
    ASSERT_EQ(errors_, std::vector<std::string>{});
    const std::pair<Channel, const char*> at_first[] = {
        {Channel::Pw1, "PW1: 7.3"},   {Channel::Pw2, "PW2: 12.3"},  {Channel::Ve1, "VE1: 84"},
        {Channel::Ve2, "VE2: -5"},    {Channel::Dc1, "DC1: 0.0"},   {Channel::Dc2, "DC2: 100.0"},
        {Channel::Rpm, "RPM: 3500"},  {Channel::Map, "MAP: 99"},    {Channel::Tps, "TPS: 3"},
        {Channel::Afr, "AFR: 14.70"}, {Channel::Clt, "CLT: 22"},    {Channel::Mat, "MAT: -5.3"},
        {Channel::Gego, "GEGO: 103"}, {Channel::Secl, "SECL: 255"},
    };
    for (const auto& [channel, caption] : at_first) EXPECT_EQ(Caption(channel), caption);
    form_->SSForward->click();
    EXPECT_EQ(Caption(Channel::Rpm), "RPM: 1.2E4");
    EXPECT_EQ(Caption(Channel::Mat), "MAT: 0.0");
    EXPECT_EQ(Caption(Channel::Dc2), "DC2: 1.235E4");
    EXPECT_EQ(Caption(Channel::Afr), "AFR: <8");
    // `second` leaves pw1 at its default, so the caption must drop the 7.3 of the first record.
    EXPECT_EQ(Caption(Channel::Pw1), "PW1: 0.0");
}

TEST_F(ReadoutWindow, ReadoutsChangeWhileTheirBoxIsUntickedAndNeverTouchTheTick) {
    std::vector<Rec> records(3);
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].ve2 = std::to_string(70 + i);
        records[i].secl = std::to_string(10 + i);
    }
    Tick(Channel::Rpm, false);
    // Taken after RPM is unticked and before the load, so the final loop catches a tick changed by
    // either the load or the step.
    std::vector<bool> ticks;
    for (const velko::ChannelSpec& spec : velko::kChannels)
        ticks.push_back(form_->ChannelBox(spec.id)->isChecked());
    // Guards the premise: VE2 has to start unticked for its changing caption to prove anything.
    ASSERT_FALSE(form_->ve2cb->isChecked());
    Load(records);
    EXPECT_EQ(Caption(Channel::Ve2), "VE2: 70");
    form_->SSForward->click();
    EXPECT_EQ(Caption(Channel::Ve2), "VE2: 71");
    EXPECT_EQ(Caption(Channel::Secl), "SECL: 11");
    EXPECT_EQ(Caption(Channel::Rpm), "RPM: 0");
    for (size_t i = 0; i < velko::kChannels.size(); ++i)
        EXPECT_EQ(form_->ChannelBox(velko::kChannels[i].id)->isChecked(), ticks[i])
            << velko::kChannels[i].box;
}

// Every channel gets a nonzero value, so a caption left over from a real record cannot pass for a
// margin zero. The end position equals the record count, one past the last record; here that is 2,
// with records at 0 and 1.
TEST_F(ReadoutWindow, TheEndPositionReadsTheMarginZeros) {
    Rec rec;
    rec.pw1 = rec.pw2 = rec.dc1 = rec.dc2 = rec.mat = "5.5";
    rec.ve1 = rec.ve2 = rec.rpm = rec.map = rec.tps = rec.clt = rec.gego = rec.secl = "9";
    rec.bits = "255";
    SetAfr(rec, 147);
    Load({rec, rec});
    form_->endbtn->click();
    ASSERT_EQ(Store().CurrentPos, Store().RecordCount);
    const std::pair<Channel, const char*> zeros[] = {
        {Channel::Pw1, "PW1: 0.0"}, {Channel::Pw2, "PW2: 0.0"}, {Channel::Ve1, "VE1: 0"},
        {Channel::Ve2, "VE2: 0"},   {Channel::Dc1, "DC1: 0.0"}, {Channel::Dc2, "DC2: 0.0"},
        {Channel::Rpm, "RPM: 0"},   {Channel::Map, "MAP: 0"},   {Channel::Tps, "TPS: 0"},
        {Channel::Afr, "AFR: <8"},  {Channel::Clt, "CLT: 0"},   {Channel::Mat, "MAT: 0.0"},
        {Channel::Gego, "GEGO: 0"}, {Channel::Secl, "SECL: 0"},
    };
    for (const auto& [channel, caption] : zeros) EXPECT_EQ(Caption(channel), caption);
    // The bits text in the margin behaves as empty, not as "0", hence the AFTSTRT:N spelling.
    ExpectIndicators({"", 0x00, "AFTSTRT:N"});
}

// The report line of a control: name, caption, visibility, tick, background, font colour.
std::vector<std::string> ReportFields(const std::string& report, const std::string& name) {
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        // The tab after the name demands a full match, so a name that merely begins another
        // control's name does not pick up the wrong line.
        if (line.rfind("control: " + name + "\t", 0) != 0) continue;
        std::vector<std::string> fields;
        // Skips the nine characters of "control: ", which leaves the name as field 0.
        std::istringstream parts(line.substr(9));
        std::string field;
        while (std::getline(parts, field, '\t')) fields.push_back(field);
        return fields;
    }
    // A control that is absent from the report gives an empty list, which the size check in the
    // snapshot test turns into a failure.
    return {};
}

TEST_F(ReadoutWindow, SnapshotPictureAndReportAgree) {
    Rec rec;
    rec.bits = "193";
    rec.rpm = "35";
    const std::filesystem::path log = dir_ / "snap.xls";
    {
        // Binary mode keeps the written line ending as it is on every platform, and the inner
        // block closes the file before the window needs it.
        std::ofstream out(log, std::ios::binary);
        out << rec.Line() << "\r\n";
    }
    // The log is handed over as a command-line argument instead of through Load(), so both fields
    // are set before the window is shown.
    state_->CommandLinePending = true;
    state_->FirstArgument = log.string();
    form_->show();
    const std::string png = (dir_ / "snap.png").string();
    std::ostringstream written;
    EXPECT_EQ(velko::RunSnapshot(*form_, {}, png, written), "");
    const std::string report = written.str();
    QImage picture(QString::fromStdString(png));
    ASSERT_FALSE(picture.isNull());
    for (int i = 0; i < velko::kIndicatorCount; ++i) {
        const QLabel* label = form_->IndicatorLabel(Indicator(i));
        const std::string name = label->objectName().toStdString();
        SCOPED_TRACE(name);
        const std::vector<std::string> fields = ReportFields(report, name);
        ASSERT_EQ(fields.size(), 6u);
        EXPECT_EQ(fields[1], label->text().toStdString());
        // One pixel in from the label's corner, mapped to window coordinates, samples the painted
        // background. The picture is read at the same coordinates, one to one.
        const QPoint corner = label->mapTo(form_.get(), QPoint(1, 1));
        EXPECT_EQ(fields[4], ColorName(picture.pixel(corner)).toStdString());
    }
    // 193 is 128 + 64 + 1, so the RUNNING bit of weight 1 is set and yellow, while the warmup bit
    // of weight 8 is clear and blue.
    EXPECT_EQ(ReportFields(report, "RUNNING")[4], "#ffff00");
    EXPECT_EQ(ReportFields(report, "warmup")[4], "#0000ff");
    EXPECT_EQ(ReportFields(report, "rpmcb")[1], "RPM: 3500");
    EXPECT_EQ(ReportFields(report, "rpmcb")[3], "checked");
}

}  // namespace
