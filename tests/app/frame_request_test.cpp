/*
 * Checks how frame_request turns the state of a workbench into the request for one frame: which
 * overlays to draw, how many render workers to use, and which pose, angles, scale and size to
 * carry over. The tests set controls or fields of a Workbench, call frame_request and read the
 * result; they draw no frame. Controls are set by option text through choose, so the tests do not
 * depend on option indices. The fixture gives its workbench a layout for a 640 x 480 screen, and
 * the test that builds its own workbenches copies that layout.
 */
#include "app/frame_request.h"

#include <gtest/gtest.h>

#include "app/layout.h"
#include "app/workbench.h"
#include "platform/headless.h"

namespace quelmar {
namespace {

// Sets the control to its option called `name`.
void choose(Controls& controls, uint16_t id, OptionText name) {
    // Options are tried by index until the control reports the wanted text. If none matches, the
    // control stays on its last option and FAIL leaves only this function, so the calling test
    // runs on.
    for (uint8_t k = 0; k < controls[id].option_count; ++k) {
        controls.set_option(id, k);
        if (controls.is(id, name)) return;
    }
    FAIL() << "no option \"" << name.view() << "\" for control " << id;
}

class FrameRequestTest : public testing::Test {
protected:
    FrameRequestTest() { wb_.layout = layout_for_screen(640, 480); }

    HeadlessPlatform platform_{640, 480};
    // Built on platform_, which therefore has to be declared first.
    Workbench wb_{platform_};
};

// Each overlay is asked for by its own control and option, and by no other.
struct OverlayCase {
    const char* name;
    uint16_t control;
    OptionText option;
    // A pointer to member, so one loop can read the flag a row expects and check that the flags of
    // the other rows are off.
    bool OverlayRequest::*flag;
};
const OverlayCase OVERLAY_CASES[] = {
    {"face normals", CTL_DRAW_NORMALS, "tri.", &OverlayRequest::face_normals},
    {"vertex normals", CTL_DRAW_NORMALS, "vert", &OverlayRequest::vertex_normals},
    {"collided edges", CTL_COLLIDED_EDGES, "on  ", &OverlayRequest::collided_edges},
    {"chunk colours", CTL_SHOW_CHUNK, "on  ", &OverlayRequest::chunk_colours},
    {"inside vertices", CTL_MARK_INSIDE, "on  ", &OverlayRequest::inside_vertex_marks},
    {"target area", CTL_SET_TARGET_AREA, "on  ", &OverlayRequest::target_area},
};

TEST_F(FrameRequestTest, EachOverlayFollowsItsControl) {
    for (const OverlayCase& c : OVERLAY_CASES) {
        SCOPED_TRACE(c.name);
        // A fresh workbench for each row, as an option left on by the row before would raise a
        // second flag.
        Workbench wb{platform_};
        wb.layout = wb_.layout;
        choose(wb.controls, c.control, c.option);
        const OverlayRequest r = frame_request(wb).overlays;
        EXPECT_TRUE(r.*c.flag);
        for (const OverlayCase& other : OVERLAY_CASES) {
            if (other.flag != c.flag) {
                EXPECT_FALSE(r.*other.flag) << other.name;
            }
        }
        EXPECT_FALSE(r.control_net);
    }
}

// The control net is drawn only for a shown tea-set piece with its points on
// the screen, and the drag moves only the point grabbed on that piece.
TEST_F(FrameRequestTest, ControlNetOfTheShownPieceWithItsDrag) {
    const Vec3 points[4] = {};
    choose(wb_.controls, CTL_BEZIER_EDIT, "on  ");
    choose(wb_.controls, CTL_BEZIER_SURFACE, "cup ");
    EXPECT_FALSE(frame_request(wb_).overlays.control_net);  // no points on the screen yet
    wb_.frame.bezier_control_points = points;
    wb_.frame.bezier_control_point_count = 4;
    BezierDrag& drag = wb_.models.drag;
    drag.grabbed = true, drag.piece = TeaSetPiece::Teapot, drag.point = 3;
    // The drag is current minus press: 7 - 10 = -3 and 25 - 20 = 5, the values checked below.
    drag.press[0] = 10, drag.press[1] = 20, drag.current[0] = 7, drag.current[1] = 25;
    OverlayRequest r = frame_request(wb_).overlays;
    ASSERT_TRUE(r.control_net);
    EXPECT_EQ(r.net.patch_indices, wb_.models.tea_set[TeaSetPiece::Teacup].patch_indices.data());
    EXPECT_EQ(r.net.grabbed_point, NO_GRABBED_POINT);  // grabbed on another piece
    drag.piece = TeaSetPiece::Teacup;
    r = frame_request(wb_).overlays;
    EXPECT_EQ(r.net.grabbed_point, 3u);
    EXPECT_EQ(r.net.drag[0], -3.0f);
    EXPECT_EQ(r.net.drag[1], 5.0f);
    choose(wb_.controls, CTL_BEZIER_EDIT, "off ");
    EXPECT_FALSE(frame_request(wb_).overlays.control_net);
}

TEST_F(FrameRequestTest, RenderWorkersAreResolvedFromTheMachine) {
    struct Case {
        unsigned asked, processors, want;
    };
    // Asking for 0 means one worker per processor, but still one when the processor count is 0; a
    // request as large as 1000 is cut to MAX_RENDER_WORKERS.
    const Case cases[] = {{0, 3, 3}, {0, 0, 1}, {2, 8, 2}, {1000, 8, MAX_RENDER_WORKERS}};
    for (const Case& c : cases) {
        wb_.machine.render_workers = c.asked;
        wb_.machine.processor_count = c.processors;
        EXPECT_EQ(frame_request(wb_).render_workers, c.want) << c.asked << " " << c.processors;
    }
}

// The scene editor's markers reach the frame as the second object's pose.
TEST_F(FrameRequestTest, CarriesThePoseAndTheView) {
    wb_.interaction.pose.offset[0] = 230, wb_.interaction.pose.depth_offset = 215;
    wb_.interaction.pose.turn[1] = 37, wb_.interaction.pose.axis_scale[0] = 190;
    wb_.frame.rotation_angles[1] = 99;
    wb_.frame.projection_scale = 123.0f;
    const FrameRequest r = frame_request(wb_, 7);
    EXPECT_EQ(r.mode, 7u);
    EXPECT_EQ(r.pose.offset[0], 230);
    EXPECT_EQ(r.pose.depth_offset, 215);
    EXPECT_EQ(r.pose.turn[1], 37);
    EXPECT_EQ(r.pose.axis_scale[0], 190);
    EXPECT_EQ(r.pose.scale, 200);  // untouched markers keep their neutral value
    EXPECT_EQ(r.rotation_angles[1], 99);
    EXPECT_EQ(r.projection_scale, 123.0f);
    EXPECT_EQ(r.width, wb_.layout.viewport_width);
    EXPECT_EQ(r.mesh, &wb_.mesh);
}

}  // namespace
}  // namespace quelmar
