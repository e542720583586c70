// Scores and item statistics of ten sheets of five questions, computed by hand for every
// marking scheme; and the histogram of the totals.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scoring/answer_key.h"
#include "scoring/histogram.h"
#include "scoring/item_analysis.h"
#include "scoring/score_report.h"
#include "scoring/scores.h"

namespace kesvar::station {
namespace {

constexpr const char* kFormat = "L 040/\nF 001 005 01 04 ABCD/\n";

// Ten sheets: sheet type "1", then questions 1 to 5. Sheet 5 has two marks on question 2,
// sheets 4, 7 and 9 leave questions blank.
const char* const kRecords[] = {"1ABCDA", "1ABCDB", "1ABCAA", "1ABDD-", "1A*CDA",
                                "1BBCCA", "1ACCD-", "1CBAAB", "1-DBAC", "1ABCDA"};

// Sheets are numbered from 1 in the order of kRecords, so index s holds sheet s + 1. The barcodes
// are empty, and a test that needs other sheets changes its own copy.
std::vector<AnsweredSheet> Sheets() {
    std::vector<AnsweredSheet> sheets;
    int number = 0;
    for (const char* record : kRecords) sheets.push_back({++number, "", record});
    return sheets;
}

AnswerLayout Layout() {
    // A function that returns a value cannot use ASSERT, so a bad layout is reported here and the
    // caller goes on.
    const LayoutResult layout = ReadAnswerLayout(kFormat);
    EXPECT_TRUE(layout.Ok()) << layout.error;
    return layout.layout;
}

// NaN compares unequal even to itself, so ExpectValue has to look for it with std::isnan and not
// with ==.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// One marking scheme and what it must give for the ten sheets: totals run by sheet, facility and
// discrimination by question.
struct Scheme {
    const char* name;
    const char* key;
    std::vector<double> totals;
    // The mean points, placed between the fewest and the most the question can give. With
    // wrong=-0.25, question 1 has seven right, two wrong and a blank: 6.5 points, a mean of 0.65,
    // and (0.65 + 0.25) / 1.25 = 0.72. With multi=-1 the scale starts at -1 even for a question no
    // one multi-marked: (0.65 + 1) / 2 = 0.825.
    std::vector<double> facility;        // NaN: none (a dropped question)
    std::vector<double> discrimination;  // NaN: none
    // KR-20 is expected for one right answer at one point. Two right answers already expect
    // Cronbach's alpha, although their questions still score 0 or 1.
    const char* method;
    double reliability;
};

// Worked by hand, the plain scheme: the shares right are .7 .7 .7 .6 .5, so the sum of
// p(1 - p) is 1.12; the totals 5 4 4 3 4 3 3 1 0 5 have mean 3.2 and variance 2.36;
// KR-20 = 5/4 (1 - 1.12/2.36) = 0.65678. Discrimination of question 1: its points against
// the totals of questions 2 to 5.
const Scheme kSchemes[] = {
    {"one right answer, one point",
     "1: A\n2: B\n3: C\n4: D\n5: A\n",
     {5, 4, 4, 3, 4, 3, 3, 1, 0, 5},
     {0.7, 0.7, 0.7, 0.6, 0.5},
     {0.63427, 0.076205, 0.63427, 0.382546, 0.394055},
     "KR-20", 0.65678},
    {"negative marking (a multi-mark counts as wrong)",
     "default: wrong=-0.25\n1: A\n2: B\n3: C\n4: D\n5: A\n",
     {5, 3.75, 3.75, 2.75, 3.75, 2.5, 2.75, 0, -1, 5},
     {0.72, 0.7, 0.7, 0.6, 0.54},
     {0.606957, 0.043661, 0.614116, 0.407156, 0.440085},
     "Cronbach's alpha", 0.65321},
    {"two right answers",
     "1: A\n2: B D\n3: C\n4: D\n5: A\n",
     {5, 4, 4, 3, 4, 3, 3, 1, 1, 5},
     {0.7, 0.8, 0.7, 0.6, 0.5},
     {0.599145, -0.349215, 0.599145, 0.334021, 0.371391},
     "Cronbach's alpha", 0.51105},
    {"weighted answers",
     "1: A\n2: B\n3: C=2 B=1\n4: D\n5: A\n",
     {6, 5, 5, 3, 5, 4, 4, 1, 1, 6},
     {0.7, 0.7, 0.75, 0.6, 0.5},
     {0.600284, -0.013018, 0.463524, 0.354604, 0.488901},
     "Cronbach's alpha", 0.6},
    {"points of a question, a dropped question",
     "1: A\n2: B\n3: C\n4: D points=2 wrong=-0.5\n5: A drop\n",
     {5, 5, 2.5, 4, 4, 1.5, 4, 0.5, -0.5, 5},
     {0.7, 0.7, 0.7, 0.6, kNone},
     {0.831077, -0.035297, 0.421857, 0.519291, kNone},
     "Cronbach's alpha", 0.542247},
    {"points for a blank and a multi-mark",
     "default: blank=-0.5 multi=-1\n1: A\n2: B\n3: C\n4: D\n5: A\n",
     {5, 4, 4, 2.5, 3, 3, 2.5, 1, -0.5, 5},
     {0.825, 0.8, 0.85, 0.8, 0.7},
     {0.589563, -0.058974, 0.625326, 0.270711, 0.207877},
     "Cronbach's alpha", 0.509822},
};

// Returns nothing so that ASSERT_TRUE can be used: it leaves the function before an empty optional
// would be dereferenced.
void ExpectValue(const std::optional<double>& actual, double expected, const std::string& what) {
    if (std::isnan(expected)) {
        EXPECT_FALSE(actual.has_value()) << what;
    } else {
        ASSERT_TRUE(actual.has_value()) << what;
        // The expected figures are rounded to five or six decimals, so a tighter tolerance would
        // fail on the rounding alone.
        EXPECT_NEAR(*actual, expected, 1e-6) << what;
    }
}

TEST(Scoring, EveryMarkingSchemeGivesTheHandComputedScoresAndStatistics) {
    const AnswerLayout layout = Layout();
    const std::vector<AnsweredSheet> sheets = Sheets();
    for (const Scheme& scheme : kSchemes) {
        SCOPED_TRACE(scheme.name);
        const KeyResult key = ParseAnswerKey(scheme.key, layout);
        ASSERT_TRUE(key.Ok()) << key.error;
        const std::vector<SheetScore> scores = ScoreSheets(layout, key.key, sheets);
        // Guards the loop below, which indexes the expected totals by the number of scores.
        ASSERT_EQ(scores.size(), scheme.totals.size());
        for (std::size_t s = 0; s < scores.size(); ++s) {
            EXPECT_EQ(scores[s].sheet, static_cast<int>(s) + 1);
            EXPECT_NEAR(scores[s].total, scheme.totals[s], 1e-9) << "sheet " << s + 1;
        }
        // The analysis takes the scores of these same sheets under this same key, so ScoreSheets
        // has to run first.
        const ItemAnalysis analysis = AnalyseItems(layout, key.key, sheets, scores);
        ASSERT_EQ(analysis.items.size(), 5u);
        for (std::size_t q = 0; q < 5; ++q) {
            const std::string what = "question " + std::to_string(q + 1);
            ExpectValue(analysis.items[q].facility, scheme.facility[q], what + " facility");
            ExpectValue(analysis.items[q].discrimination, scheme.discrimination[q],
                        what + " discrimination");
        }
        EXPECT_EQ(analysis.reliability.method, scheme.method);
        ExpectValue(analysis.reliability.value, scheme.reliability, "reliability");
    }
}

// Uses the plain key, so what is tested is the counting and not the points. Each row of the
// expected table adds up to the ten sheets.
TEST(Scoring, CountsEachAnswerBlanksAndMultiMarks) {
    const AnswerLayout layout = Layout();
    const KeyResult key = ParseAnswerKey("1: A\n2: B\n3: C\n4: D\n5: A\n", layout);
    ASSERT_TRUE(key.Ok()) << key.error;
    const std::vector<AnsweredSheet> sheets = Sheets();
    const ItemAnalysis analysis =
        AnalyseItems(layout, key.key, sheets, ScoreSheets(layout, key.key, sheets));
    // Per question: A B C D, blank, multi-mark.
    const int expected[5][6] = {{7, 1, 1, 0, 1, 0}, {0, 7, 1, 1, 0, 1}, {1, 1, 7, 1, 0, 0},
                                {3, 0, 1, 6, 0, 0}, {5, 2, 1, 0, 2, 0}};
    for (std::size_t q = 0; q < 5; ++q) {
        const ItemStatistics& item = analysis.items[q];
        ASSERT_EQ(item.choices.size(), 4u);
        for (std::size_t c = 0; c < 4; ++c) {
            // Choices come in the order of the layout's letters, A to D, which lets the table be
            // indexed by position.
            EXPECT_EQ(item.choices[c].value, "ABCD"[c]);
            EXPECT_EQ(item.choices[c].count, expected[q][c]) << q + 1 << " " << "ABCD"[c];
            // The share is of all ten sheets, blanks and multi-marks included: seven A marks on
            // question 1 give 0.7, not 7 / 9.
            EXPECT_DOUBLE_EQ(item.choices[c].share, expected[q][c] / 10.0);
        }
        EXPECT_EQ(item.blanks.count, expected[q][4]) << q + 1;
        // The two marks of sheet 5 on question 2 count here once, and under none of the four
        // letters.
        EXPECT_EQ(item.multiMarks.count, expected[q][5]) << q + 1;
        EXPECT_EQ(item.others.count, 0);
    }
    EXPECT_EQ(analysis.totals.sheets, 10);
    EXPECT_DOUBLE_EQ(analysis.totals.mean, 3.2);
    // The variance divides by the number of sheets, not by one less: the squared distances from
    // 3.2 add up to 23.6, and 23.6 / 10 = 2.36.
    EXPECT_NEAR(analysis.totals.standardDeviation, std::sqrt(2.36), 1e-12);
    // With an even number of sheets the median is the mean of the middle two: sorted, the totals
    // are 0 1 3 3 3 4 4 4 5 5, and (3 + 4) / 2 = 3.5.
    EXPECT_DOUBLE_EQ(analysis.totals.median, 3.5);
    EXPECT_DOUBLE_EQ(analysis.totals.lowest, 0);
    EXPECT_DOUBLE_EQ(analysis.totals.highest, 5);
}

TEST(Scoring, SectionScoresAddUpTheirQuestions) {
    const AnswerLayout layout = Layout();
    // The second section mixes a comma and a space between its questions, and both must be read as
    // separators.
    const KeyResult key = ParseAnswerKey(
        "section: first 1-2\nsection: rest 3,4 5\n1: A\n2: B\n3: C\n4: D points=2\n5: A\n", layout);
    ASSERT_TRUE(key.Ok()) << key.error;
    const std::vector<SheetScore> scores = ScoreSheets(layout, key.key, Sheets());
    const double first[] = {2, 2, 2, 2, 1, 1, 1, 1, 0, 2};
    // Question 4 is worth two points: sheet 1 gets 1 + 2 + 1 = 4 here, while sheet 3, wrong on
    // question 4, gets 1 + 0 + 1 = 2.
    const double rest[] = {4, 3, 2, 2, 4, 2, 3, 0, 0, 4};
    for (std::size_t s = 0; s < 10; ++s) {
        ASSERT_EQ(scores[s].sections.size(), 2u);
        EXPECT_DOUBLE_EQ(scores[s].sections[0], first[s]) << "sheet " << s + 1;
        EXPECT_DOUBLE_EQ(scores[s].sections[1], rest[s]) << "sheet " << s + 1;
        // The sections share no question and between them cover all five, so here their sum is the
        // whole total.
        EXPECT_DOUBLE_EQ(scores[s].total, first[s] + rest[s]);
    }
    const std::vector<ScoreRange> ranges = SectionRanges(layout, key.key);
    EXPECT_DOUBLE_EQ(ranges[0].highest, 2);
    // The most that questions 3 to 5 can give is 1 + 2 + 1 = 4; with the 2 of the first section
    // the sheet's highest is 6.
    EXPECT_DOUBLE_EQ(ranges[1].highest, 4);
    EXPECT_DOUBLE_EQ(TotalRange(layout, key.key).highest, 6);
}

TEST(Scoring, AShortRecordScoresItsMissingQuestionsAsBlank) {
    const AnswerLayout layout = Layout();
    const KeyResult key = ParseAnswerKey("default: wrong=-1 blank=0.5\n1: A\n2: B\n3: C\n4: D\n5: A\n", layout);
    ASSERT_TRUE(key.Ok()) << key.error;
    // The record ends after question 2. Both answers are right, and the three missing ones earn
    // the blank's 0.5 each, 3.5 in all; taken as wrong answers they would bring the total to 2 - 3
    // = -1.
    const std::vector<SheetScore> scores = ScoreSheets(layout, key.key, {{1, "", "1AB"}});
    EXPECT_DOUBLE_EQ(scores[0].total, 2 + 3 * 0.5);
}

TEST(Scoring, StatisticsThatDoNotExistAreLeftOut) {
    const AnswerLayout layout = Layout();
    const KeyResult key = ParseAnswerKey("1: A\n2: B\n3: C\n4: D\n5: A\n", layout);
    ASSERT_TRUE(key.Ok()) << key.error;
    // Every sheet alike: nothing varies.
    const std::vector<AnsweredSheet> same = {{1, "", "1ABCDA"}, {2, "", "1ABCDA"}};
    const ItemAnalysis analysis = AnalyseItems(layout, key.key, same, ScoreSheets(layout, key.key, same));
    EXPECT_DOUBLE_EQ(*analysis.items[0].facility, 1.0);
    // A correlation and a reliability both divide by a spread, which is zero when all sheets score
    // alike. The value is left empty instead of becoming NaN or 0.
    EXPECT_FALSE(analysis.items[0].discrimination.has_value());
    EXPECT_FALSE(analysis.reliability.value.has_value());
    // No sheets at all.
    const ItemAnalysis empty = AnalyseItems(layout, key.key, {}, {});
    // The questions are still listed when there are no sheets, so items[0] exists, but a mean over
    // nothing has no value.
    EXPECT_FALSE(empty.items[0].facility.has_value());
    EXPECT_EQ(empty.totals.sheets, 0);
}

TEST(Scoring, ReportsWriteTheHandComputedFigures) {
    const AnswerLayout layout = Layout();
    const KeyResult key = ParseAnswerKey("section: a 1-2\n1: A\n2: B\n3: C\n4: D\n5: A drop\n", layout);
    ASSERT_TRUE(key.Ok()) << key.error;
    std::vector<AnsweredSheet> sheets = Sheets();
    // Sheets 1 and 2 differ in question 5 alone, which the key drops, so both total 4.
    sheets.resize(2);
    sheets[0].barcode = "20,24";  // a comma: quoted in CSV
    const ScoreReport report = ScoreBatch("b1", layout, key.key, sheets);
    // The section's name becomes a column of its own after the total. The dropped question keeps
    // its column but leaves it empty, and a sheet without a barcode gets an empty field.
    EXPECT_EQ(ScoresCsv(report),
              "sheet,barcode,total,a,q1,q2,q3,q4,q5\n"
              "1,\"20,24\",4,2,1,1,1,1,\n"
              "2,,4,2,1,1,1,1,\n");
    const std::string items = ItemsCsv(report);
    // Question 1 is not dropped (0) and has facility 1.000. Its discrimination is empty because
    // both sheets score the same, and A was marked by 2 sheets, a share of 1.
    EXPECT_NE(items.find("1,0,1.000,,A,2,1,1\n"), std::string::npos) << items;
    // The dropped question (1) has neither facility nor discrimination, but its marks are still
    // counted: A on one sheet of two, a share of 0.5.
    EXPECT_NE(items.find("5,1,,,A,1,0.5,1\n"), std::string::npos) << items;
    const std::string json = ScoresJson(report);
    EXPECT_NE(json.find("\"method\": \"KR-20\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"highest\": 4"), std::string::npos) << json;
    // The sum is not exactly 0.3 in binary, so printing at full precision would show the error in
    // the last digits.
    EXPECT_EQ(FormatPoints(0.1 + 0.2), "0.3");
    EXPECT_EQ(FormatPoints(-0.25), "-0.25");
    // A value that rounds to zero must lose its sign too and not read "-0".
    EXPECT_EQ(FormatPoints(-1e-9), "0");
    EXPECT_EQ(FormatPoints(1.0 / 3), "0.3333");
}

TEST(Histogram, BinsCoverWhatASheetCanScore) {
    const std::vector<double> totals = {5, 4, 4, 3, 4, 3, 3, 1, 0, 5};
    // The second argument is the range a sheet can score, and the bins follow it and not the
    // totals seen. From 0 to 5 that makes six bins one point wide, and the last one holds the full
    // score.
    const std::vector<HistogramBin> bins = HistogramBins(totals, {0, 5});
    ASSERT_EQ(bins.size(), 6u);
    const int counts[] = {1, 1, 0, 3, 3, 2};
    for (std::size_t i = 0; i < bins.size(); ++i) {
        EXPECT_DOUBLE_EQ(bins[i].from, static_cast<double>(i));
        EXPECT_EQ(bins[i].count, counts[i]) << i;
    }
    // Negative marking reaches below 0; a wide range takes wider bins.
    const std::vector<HistogramBin> negative = HistogramBins({-1, 3.75, 5}, {-1.25, 5});
    // The range starts at -1.25, and the first bin starts at the whole number below it, so that
    // edges stay on whole points.
    EXPECT_DOUBLE_EQ(negative.front().from, -2);
    // A total on an edge belongs to the bin that starts there: -1 falls in the bin from -1, not in
    // the one from -2.
    EXPECT_EQ(negative[1].count, 1);
    const std::vector<HistogramBin> wide = HistogramBins({0, 99, 100}, {0, 100});
    EXPECT_EQ(wide.size(), 21u);  // bins of 5, the last holding 100 alone
    EXPECT_DOUBLE_EQ(wide[19].from, 95);
    // The bin from 95 holds 99 but not 100, which starts the last bin.
    EXPECT_EQ(wide[19].count, 1);
}

TEST(Histogram, WritesAPngWithABarPerBin) {
    // The process id keeps test programs that run at the same time from writing the same file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kesvar_histogram_" + std::to_string(::getpid()) + ".png");
    const std::vector<HistogramBin> bins = {{0, 1, 1}, {1, 2, 0}, {2, 3, 2}};
    // The result is the error's text, and an empty one means the file was written.
    ASSERT_EQ(WriteHistogramPng(bins, "totals", path.string()), "");
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.string().c_str());
    // On failure cairo returns a surface in an error state and not a null pointer, so the status
    // has to be checked before the pixels are read.
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), 800);
    EXPECT_EQ(cairo_image_surface_get_height(png), 400);
    // Just above the axis: a bar in the first and third bins, paper in the second.
    cairo_surface_flush(png);
    const unsigned char* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    // Cairo keeps a pixel as one 32-bit number with blue in the lowest byte and red in the third.
    // White paper is high in blue as well, so the test for little red is what tells a bar from it.
    auto blue = [&](int x, int y) {
        const auto* pixel = reinterpret_cast<const std::uint32_t*>(data + y * stride) + x;
        return (*pixel & 0xFF) > 0x90 && ((*pixel >> 16) & 0xFF) < 0x60;
    };
    // Five pixels above the axis, which lies 50 above the image's bottom edge: row 345.
    const int y = 400 - 50 - 5;
    // The margins, 60 on the left and 20 on the right, leave 720 pixels, 240 for each bin. The
    // samples are taken at the middle of the bins, columns 180, 420 and 660.
    const double barWidth = (800 - 60 - 20) / 3.0;
    EXPECT_TRUE(blue(static_cast<int>(60 + barWidth * 0.5), y));
    EXPECT_FALSE(blue(static_cast<int>(60 + barWidth * 1.5), y));
    EXPECT_TRUE(blue(static_cast<int>(60 + barWidth * 2.5), y));
    // The third bin's bar is twice the first's: half-way up the plot only the third is blue.
    const int half = 400 - 50 - (400 - 40 - 50) * 3 / 4;
    // The plot is 310 pixels high and the row sampled is 350 - 232 = 118, above the top of the
    // first bin's bar and still inside the third's.
    EXPECT_FALSE(blue(static_cast<int>(60 + barWidth * 0.5), half));
    EXPECT_TRUE(blue(static_cast<int>(60 + barWidth * 2.5), half));
    cairo_surface_destroy(png);
    std::filesystem::remove(path);
    // A folder that does not exist must come back as an error text, not pass for a written file.
    EXPECT_NE(WriteHistogramPng(bins, "totals", "/nonexistent/dir/h.png"), "");
}

}  // namespace
}  // namespace kesvar::station
