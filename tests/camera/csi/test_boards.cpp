// The board table against the tests' own boards: each row has its scene (and with it its cases
// in the per-board tables), the scene's model string selects the row, and a board missing from
// the table gets the unknown board's row.
#include <gtest/gtest.h>

#include <iterator>
#include <set>

#include "board_scene.h"
#include "boards.h"
#include "korvane/camera.h"

namespace Korvane {
namespace {

TEST(BoardTable, EveryRowHasASceneAndIsRecognised) {
    std::set<Platform> rows;
    for (const BoardRow& row : boardRows()) {
        EXPECT_TRUE(rows.insert(row.platform).second) << "two rows for " << row.name;
        if (row.platform != PLATFORM_UNKNOWN) {
            EXPECT_EQ(platformFromModel(test::modelOf(row.platform)), row.platform) << row.name;
        }
        EXPECT_EQ(&boardRow(row.platform), &row) << row.name;
    }
    rows.erase(PLATFORM_UNKNOWN);
    EXPECT_EQ(rows, std::set<Platform>(std::begin(test::kBoards), std::end(test::kBoards)));

    // A value outside the table (an older or newer board number) falls back to the defaults.
    for (int32_t value : {1, 4, 99}) {
        const BoardRow& row = boardRow(static_cast<Platform>(value));
        EXPECT_EQ(row.platform, PLATFORM_UNKNOWN) << value;
        EXPECT_FALSE(row.mediaController) << value;
        EXPECT_EQ(row.moduleBus, ModuleBus::None) << value;
    }
}

}  // namespace
}  // namespace Korvane
