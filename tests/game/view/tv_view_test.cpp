// The TV view's ticker and lap board, and the first-person eye.
#include "game/view/views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

TEST(Ticker, CellsScrollHalfACellASecondAndRepeatWithASeparator)
{
    TickerCell cells[TICKER_MAX_CELLS];
    const float w = 40 * 4.0f / 3; // a 4:3 screen
    int count = ticker_cells(0, 3, w, cells, TICKER_MAX_CELLS);
    ASSERT_EQ(count, 3); // 0, 21.5 and 43 start on the 53.3-wide screen
    EXPECT_EQ(cells[0].x, 0);
    std::vector<int> entries;
    for (int i = 0; i < count; i++)
        entries.push_back(cells[i].entry);
    EXPECT_EQ(entries, (std::vector<int>{0, 1, 2}));
    // Wide enough for nine: places 1, 2, 3, the separator, and again.
    count = ticker_cells(0, 3, 9 * 21.5f - 1, cells, TICKER_MAX_CELLS);
    entries.clear();
    for (int i = 0; i < count; i++)
        entries.push_back(cells[i].entry);
    EXPECT_EQ(entries, (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3, 0}));
    // Two seconds on, the row has moved one whole cell: it starts at place 2.
    count = ticker_cells(2, 3, w, cells, TICKER_MAX_CELLS);
    EXPECT_EQ(cells[0].entry, 1);
    EXPECT_FLOAT_EQ(cells[0].x, 0);
    // Half a cell on after one second.
    ticker_cells(1, 3, w, cells, TICKER_MAX_CELLS);
    EXPECT_EQ(cells[0].entry, 0);
    EXPECT_FLOAT_EQ(cells[0].x, -10.75f);
    // A very long clock stays in range.
    ticker_cells(1e12, 3, w, cells, TICKER_MAX_CELLS);
    EXPECT_GE(cells[0].entry, 0);
    EXPECT_LE(cells[0].entry, 3);
}

std::map<std::pair<int, int>, int> g_crossings;
int crossing_of(const void *rider, int gate)
{
    auto it = g_crossings.find({(int)(intptr_t)rider, gate});
    return it == g_crossings.end() ? 0 : it->second;
}

TEST(Ticker, GapAtTheLastGateBothPassed)
{
    g_crossings = {{{1, 4}, 1000}, {{2, 4}, 1038}, {{2, 5}, 1200}};
    const void *leader = (const void *)(intptr_t)1, *rider = (const void *)(intptr_t)2;
    // One gate behind: the crossings of gate 4 (index min(6, 5) - 1).
    EXPECT_EQ(ticker_gap_ticks(leader, 5, 1000, rider, 6, 1200, crossing_of), -38);
    EXPECT_EQ(ticker_gap_ticks(rider, 6, 1200, leader, 5, 1000, crossing_of), 38);
    char text[16];
    ticker_gap_text(38, text);
    EXPECT_STREQ(text, "  0.297");
    // Level: the last crossing ticks, equal shows none.
    EXPECT_EQ(ticker_gap_ticks(rider, 6, 1500, leader, 6, 1500, crossing_of), 0);
    EXPECT_EQ(ticker_gap_ticks(rider, 6, 1510, leader, 6, 1500, crossing_of), 10);
    // Nobody past a gate both share, or a tick of 0: no gap.
    EXPECT_EQ(ticker_gap_ticks(rider, 0, 0, leader, 2, 900, crossing_of), 0);
    EXPECT_EQ(ticker_gap_ticks(rider, 3, 0, leader, 4, 900, crossing_of), 0);
}

TEST(LapBoard, GreenWhiteThenChequeredForFiveLaps)
{
    // Two first-lap gates, three a lap.
    struct Case {
        int gates;
        int laps;
        int kind;
    } cases[] = {{0, 0, LAP_BOARD_GREEN},  {1, 0, LAP_BOARD_GREEN}, {2, 1, LAP_BOARD_GREEN},
                 {10, 3, LAP_BOARD_GREEN}, {11, 4, LAP_BOARD_WHITE}, {13, 4, LAP_BOARD_WHITE},
                 {14, 5, LAP_BOARD_CHEQUERED}};
    for (const Case &c : cases) {
        int laps = lap_board_laps(c.gates, 2, 3);
        EXPECT_EQ(laps, c.laps) << c.gates;
        EXPECT_EQ(lap_board_kind(laps, 5), c.kind) << c.gates;
    }
    EXPECT_EQ(lap_board_laps(7, 2, 0), 1);
}

TEST(FirstPerson, EyeHeightAndTilt)
{
    float eye[3];
    first_person_eye_local(0, eye);
    EXPECT_FLOAT_EQ(eye[1], 0.5f);
    EXPECT_FLOAT_EQ(eye[2], -0.4f);
    first_person_eye_local(1, eye);
    EXPECT_FLOAT_EQ(eye[0], 0);
    EXPECT_FLOAT_EQ(eye[1], 1.058383f);
    EXPECT_FLOAT_EQ(eye[2], -1.19337f);
    // Tilting the identity by 40 degrees: the look direction -z turns 40 degrees down.
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    first_person_tilt(m, 40);
    float look[3] = {-m[2], -m[5], -m[8]};
    EXPECT_NEAR(look[0], 0, 1e-6);
    EXPECT_NEAR(asinf(-look[1]) * 180 / M_PI, 40, 1e-3);
    EXPECT_NEAR(look[2], -cosf(40 * M_PI / 180), 1e-6);
    first_person_tilt(m, 0);
    EXPECT_NEAR(-m[5], look[1], 1e-6);
}

}  // namespace
