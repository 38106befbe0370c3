// The health report of the stats action and the statistics box's edge
// faults, on small files whose figures are known by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "../platform/scratch_dir.h"
#include "../support/headless_options.h"
#include "app/app.h"
#include "app/script.h"
#include "app/workbench.h"
#include "panel/panel.h"
#include "platform/headless.h"

namespace quelmar {
namespace {

// The 2 x 2 x 2 cube centred at (3, 4, 5), wound outward.
const char* CUBE =
    "Tri-mesh, Vertices: 8     Faces: 12\nVertex list:\n"
    "Vertex 0:  X:2 Y:3 Z:4\nVertex 1:  X:4 Y:3 Z:4\nVertex 2:  X:2 Y:5 Z:4\n"
    "Vertex 3:  X:4 Y:5 Z:4\nVertex 4:  X:2 Y:3 Z:6\nVertex 5:  X:4 Y:3 Z:6\n"
    "Vertex 6:  X:2 Y:5 Z:6\nVertex 7:  X:4 Y:5 Z:6\nFace list:\n"
    "Face 0:    A:1 B:3 C:7\nFace 1:    A:1 B:7 C:5\nFace 2:    A:0 B:4 C:6\n"
    "Face 3:    A:0 B:6 C:2\nFace 4:    A:2 B:6 C:7\nFace 5:    A:2 B:7 C:3\n"
    "Face 6:    A:0 B:1 C:5\nFace 7:    A:0 B:5 C:4\nFace 8:    A:4 B:5 C:7\n"
    "Face 9:    A:4 B:7 C:6\nFace 10:    A:0 B:2 C:3\nFace 11:    A:0 B:3 C:1\n";
// A flat 3 x 3 square, so the area is 9 and the volume 0. Its two faces share only the diagonal
// from vertex 0 to vertex 2, which leaves the four sides with one face each: the four boundary
// edges the test expects.
const char* SQUARE =
    "Tri-mesh, Vertices: 4     Faces: 2\nVertex list:\n"
    "Vertex 0:  X:0 Y:0 Z:0\nVertex 1:  X:3 Y:0 Z:0\n"
    "Vertex 2:  X:3 Y:3 Z:0\nVertex 3:  X:0 Y:3 Z:0\n"
    "Face list:\nFace 0:    A:0 B:1 C:2\nFace 1:    A:0 B:2 C:3\n";

class HealthReport : public ::testing::Test {
protected:
    // Has to run before a test touches `wb`, which is null until then. The -1 is the result
    // expected of a start that goes on to the main loop.
    void start(const char* asc) {
        const std::string path = dir.file("model.asc");
        // The stream is a temporary, closed at the end of this statement, so the whole model is on
        // disk before start_up reads it.
        std::ofstream(path, std::ios::binary) << asc;
        platform = std::make_unique<HeadlessPlatform>(1024, 768);
        wb = std::make_unique<Workbench>(*platform);
        StartOptions o = headless_options();
        o.model_file = path;
        ASSERT_EQ(start_up(*wb, o), -1);
        main_loop_pass(*wb);
    }
    // Whether anything is drawn in the statistics box's rows from `y` on,
    // in the right-hand column.
    bool drawn_at(int y) const {
        const uint32_t* bitmap = wb->buffers.statistics_bitmap.data();
        // Covers rows y to y + 33, so the calls with 68 and 102 look at adjoining bands that don't
        // overlap. The second bound keeps the index inside the bitmap when y lies near the bottom.
        for (int row = y; row < y + 34 && row < STATISTICS_HEIGHT; ++row)
            for (int x = 200; x < STATISTICS_WIDTH; ++x)
                if (bitmap[row * STATISTICS_WIDTH + x] != 0) return true;
        return false;
    }
    ScratchDir dir;
    // Declared before `wb`, which is built on a reference to it: members are destroyed in reverse
    // order, so the workbench goes first.
    std::unique_ptr<HeadlessPlatform> platform;
    std::unique_ptr<Workbench> wb;
};

// Six sides of 2 x 2 give the area 24, and 2 x 2 x 2 the volume 8. The twelve faces have 36 sides,
// which pair up into 18 edges of two faces each, so no edge is open or non-manifold.
TEST_F(HealthReport, ACubeOfSideTwo) {
    start(CUBE);
    const std::string json = stats_json(*wb);
    for (const char* want :
         {"\"bounding_box\": [[2, 3, 4], [4, 5, 6]]", "\"area\": 24", "\"volume\": 8",
          "\"boundary_edges\": 0", "\"nonmanifold_edges\": 0", "\"degenerate_faces\": 0",
          "\"duplicate_faces\": 0", "\"pieces\": 1"})
        EXPECT_NE(json.find(want), std::string::npos) << want << " in " << json;
    // Unlike the other counts, which are reported even as 0, this key has to be absent.
    EXPECT_EQ(json.find("\"collided_edges\""), std::string::npos);
    EXPECT_FALSE(drawn_at(68));
    EXPECT_FALSE(drawn_at(102));
}

TEST_F(HealthReport, AnOpenSquareShowsItsOpenEdges) {
    start(SQUARE);
    const std::string json = stats_json(*wb);
    for (const char* want : {"\"area\": 9", "\"volume\": 0", "\"boundary_edges\": 4"})
        EXPECT_NE(json.find(want), std::string::npos) << want << " in " << json;
    EXPECT_EQ(wb->mesh.boundary_edge_count, 4u);
    EXPECT_TRUE(drawn_at(68));    // "Open edges:"
    EXPECT_FALSE(drawn_at(102));  // no non-manifold edge
}

}  // namespace
}  // namespace quelmar
