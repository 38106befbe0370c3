/*
 * Moves the program's bitmaps into its window. The draw functions fill bitmaps kept in the
 * workbench's buffers, a SurfaceCopy says which rectangle one of them goes to, and the show
 * functions carry it out. A whole window goes through show_window_images, which gathers the copies
 * for show_images to split among the render threads; single images are shown directly. Drawing and
 * showing are separate steps, so a changed bitmap reaches the window only with the next copy of
 * it.
 */
#include "app/views.h"

#include <algorithm>
#include <cstdint>

#include "app/frame_request.h"
#include "app/workbench.h"
#include "panel/panel.h"

namespace quelmar {

namespace {

// Pixels a copying job takes at the least (64 KB), enough to outweigh
// handing it out, and few enough that the statistics box (56 000 pixels)
// is not one job twice the viewport's bands.
constexpr int64_t MIN_COPY_PIXELS = 16384;

PanelView panel_view(Workbench& wb) {
    return {wb.platform,
            wb.buffers.panel_bitmap.data(),
            wb.buffers.scroll_strip.data(),
            panel_offset(wb.interaction),
            wb.layout.panel_rows,
            wb.layout.viewport_width,
            scroll_strip_left(wb.layout)};
}

}  // namespace

bool scene_editor_replaces_statistics(const Workbench& wb) {
    return wb.layout.scene_editor_shares && wb.controls.is(CTL_SCENE_EDITOR, "on  ");
}

bool scene_editor_in_view(const Workbench& wb) {
    return !wb.layout.scene_editor_shares || wb.controls.is(CTL_SCENE_EDITOR, "on  ");
}

namespace {

// Rectangles are half open, so images that merely touch do not overlap: one at x 0 with width 10
// and one at x 10 are apart, because 10 < 10 is false.
bool overlap(const SurfaceCopy& a, const SurfaceCopy& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Rows [top, end) of copy c shown.
void show_rows(Platform& p, const SurfaceCopy& c, int top, int end) {
    if (c.stretch) {
        p.surface().stretch2x2_rows(c.x, c.y, c.w, c.h, c.stretch, top, end);
    } else {
        // Destination and source advance by the same rows: with top 3 and a stride of 800, the
        // copy starts 2400 pixels into the image.
        p.show_image(c.x, c.y + top, c.w, end - top, c.pixels + int64_t(top) * int64_t(c.stride),
                     c.stride);
    }
}

void show_whole(Platform& p, const SurfaceCopy& c) {
    if (c.stretch) {
        p.stretch_image(c.x, c.y, c.w, c.h, c.stretch);
    } else {
        p.show_image(c.x, c.y, c.w, c.h, c.pixels, c.stride);
    }
}

}  // namespace

void show_images(Workbench& wb, std::span<const SurfaceCopy> copies, uint32_t threads,
                 int64_t min_pixels) {
    Platform& p = wb.platform;
    bool apart = true;
    for (size_t i = 0; i < copies.size(); ++i)
        for (size_t k = i + 1; k < copies.size(); ++k) apart &= !overlap(copies[i], copies[k]);
    // Overlapping images are shown one after another in the order given, so a later one lies on
    // top; bands run in parallel would leave that to chance.
    if (!apart || threads <= 1) {
        for (const SurfaceCopy& c : copies) show_whole(p, c);
        return;
    }
    // Each image in bands of whole rows, job j of image i being band
    // j - first[i]: every job writes pixels of the surface that no other
    // job writes, and reads only its image.
    constexpr size_t MAX_COPIES = 8;
    // Running totals of the bands: images of 3 and 2 bands give 0, 3, 5, so job 3 is band 0 of
    // image 1.
    uint32_t first[MAX_COPIES + 1] = {0};
    const size_t n = std::min(copies.size(), MAX_COPIES);
    for (size_t i = 0; i < n; ++i) {
        const int64_t pixels = int64_t(std::max(copies[i].w, 0)) * std::max(copies[i].h, 0);
        // An image gets at least one band and no more bands than it has rows. 56 000 pixels at a
        // minimum of 16384 make 3 bands, if the height and the worker limit allow it.
        const int64_t bands = std::clamp<int64_t>(pixels / std::max<int64_t>(min_pixels, 1), 1,
                                                  std::clamp(copies[i].h, 1, int(MAX_RENDER_WORKERS)));
        first[i + 1] = first[i] + uint32_t(bands);
    }
    const uint32_t jobs = first[n];
    // The jobs refer to locals of this function, so this relies on run_stages returning only after
    // the last job has run.
    wb.frame.render_pool.run_stages(
        std::min(threads, jobs), 1, [jobs](uint32_t) { return jobs; },
        [&p, &copies, &first, n](uint32_t, uint32_t j) {
            size_t i = 0;
            while (i + 1 < n && j >= first[i + 1]) ++i;
            const SurfaceCopy& c = copies[i];
            const int64_t bands = first[i + 1] - first[i], band = j - first[i];
            // Each band ends where the next begins, so rounding leaves no gap: 10 rows in 3 bands
            // give 0-3, 3-6 and 6-10.
            const int top = int(c.h * band / bands), end = int(c.h * (band + 1) / bands);
            show_rows(p, c, top, end);
        },
        nullptr);
    // Images beyond the fixed table are still shown, whole and after the banded ones.
    for (size_t i = n; i < copies.size(); ++i) show_whole(p, copies[i]);
}

void show_window_images(Workbench& wb, const SurfaceCopy* first) {
    const Layout& l = wb.layout;
    const PanelView view = panel_view(wb);
    const PanelWindow panel = panel_window(view);
    const SurfaceCopy panel_copy{panel.left, 0, PANEL_WIDTH, panel.rows, panel.pixels, PANEL_WIDTH};
    SurfaceCopy copies[5];
    size_t count = 0;
    // Placed ahead of the others so that, should it overlap one of them, it lies underneath.
    if (first) copies[count++] = *first;
    copies[count++] = {0,
                       VIEWPORT_TOP,
                       l.viewport_width,
                       l.viewport_height,
                       wb.buffers.colour_buffer.data(),
                       l.viewport_width};
    copies[count++] = panel_copy;
    copies[count++] = {scroll_strip_left(l),         0, SCROLL_STRIP_WIDTH, SCROLL_STRIP_HEIGHT,
                       wb.buffers.scroll_strip.data(), SCROLL_STRIP_WIDTH};
    // The scene editor goes with the others when the scroll hints, drawn
    // over the panel window after them, cannot reach it.
    const bool editor =
        wb.controls.option(CTL_SCENE_EDITOR) == 1 || scene_editor_replaces_statistics(wb);
    const SurfaceCopy editor_copy = scene_editor_copy(wb);
    // An editor overlapping the panel would also make show_images give up its bands for all the
    // images.
    const bool editor_with_others = editor && !overlap(editor_copy, panel_copy);
    if (editor_with_others) copies[count++] = editor_copy;
    show_images(wb, std::span(copies, count), render_worker_count(wb.machine), MIN_COPY_PIXELS);
    show_scroll_hints(view);  // inside the panel window, over it
    // Comes after the hints so that the editor covers them where the two meet.
    if (editor && !editor_with_others) show_whole(wb.platform, editor_copy);
}

void draw_panel(Workbench& wb) {
    draw_panel(wb.controls, panel_view(wb));
}

void show_panel_window(Workbench& wb) {
    show_panel_window(panel_view(wb));
}

void draw_pressed_frame(Workbench& wb, const ControlRecord& control) {
    draw_pressed_frame(control, wb.buffers.panel_bitmap.data());
}

bool mesh_statistics_copy(Workbench& wb, SurfaceCopy& copy) {
    // Drawn again only when a count (or whether it is shown) changed.
    uint32_t* bitmap = wb.buffers.statistics_bitmap.data();
    const StatisticsCounts counts = statistics_counts(wb.mesh, wb.controls);
    // Done even when the scene editor has the box's place, so the bitmap is current when the box
    // comes back.
    if (wb.buffers.statistics_drawn != counts) {
        draw_mesh_statistics(counts, bitmap);
        wb.buffers.statistics_drawn = counts;
    }
    // `copy` is left untouched here, so callers must test the result before using it.
    if (scene_editor_replaces_statistics(wb)) return false;
    copy = {wb.layout.viewport_width, wb.layout.statistics_row, STATISTICS_WIDTH,
            STATISTICS_HEIGHT,        bitmap,                   STATISTICS_WIDTH};
    return true;
}

void show_mesh_statistics(Workbench& wb) {
    SurfaceCopy copy;
    if (mesh_statistics_copy(wb, copy)) show_whole(wb.platform, copy);
}

void draw_scene_editor(Workbench& wb) {
    uint32_t* bitmap = wb.buffers.scene_editor_bitmap.data();
    std::fill_n(bitmap, SCENE_EDITOR_SIZE * SCENE_EDITOR_SIZE, 0xFF1F1F1Fu);
    const Interaction& in = wb.interaction;
    auto marker = [bitmap](uint32_t number, int x, int y, uint32_t colour) {
        // The marker fills the five columns left of x and two rows either side of y. Clamping
        // keeps it inside the bitmap: x 5 fills columns 0-4, x 395 columns 390-394, and y 5 starts
        // at row 3.
        x = std::clamp(x, 5, 395);
        y = std::clamp(y, 5, 395);
        // The marker's number travels in the top byte above the colour: number 3 with 0xFFFF00
        // gives 0x03FFFF00. The background has 0xFF there, which no marker number uses.
        const uint32_t pixel = (number << 24) | colour;
        for (int row = y - 2; row <= y + 2; ++row)
            for (int col = x - 5; col <= x - 1; ++col)
                bitmap[size_t(row) * SCENE_EDITOR_SIZE + size_t(col)] = pixel;
    };
    const SecondObjectPose& pose = in.pose;
    marker(1, pose.offset[0], pose.offset[1], 0x00FFFF);
    // Markers 2 and 3 stand in fixed columns; only their height shows a value.
    marker(2, 5, pose.depth_offset, 0xFF00FF);
    marker(3, 390, pose.scale, 0xFFFF00);
    marker(4, pose.turn[0], pose.turn[1], 0xFF0F0F);
    marker(6, pose.axis_scale[0], pose.axis_scale[1], 0x00FF00);
    // Drawn last, so it covers any other marker at the same spot.
    marker(5, in.spare_marker[0], in.spare_marker[1], 0xFFFFFF);
}

SurfaceCopy scene_editor_copy(const Workbench& wb) {
    const Layout& l = wb.layout;
    if (!scene_editor_in_view(wb)) {
        // Out of view in the statistics box's place: what the box does not
        // cover of the editor shown last goes back to the background.
        const int below = l.statistics_row + STATISTICS_HEIGHT;
        // With `stretch` set, the show functions never read the null pixels or the zero stride.
        // The height runs from the box's lower edge to the editor's: an editor ending at row 900
        // and a box ending at row 700 leave 200 rows.
        return {l.viewport_width, below, SCENE_EDITOR_SIZE,
                l.scene_editor_row + SCENE_EDITOR_SIZE - below, nullptr, 0,
                wb.buffers.background_bitmap};
    }
    return {l.viewport_width,   scene_editor_top(l), SCENE_EDITOR_SIZE, SCENE_EDITOR_SIZE,
            wb.buffers.scene_editor_bitmap.data(), SCENE_EDITOR_SIZE};
}

void show_scene_editor(Workbench& wb) {
    show_whole(wb.platform, scene_editor_copy(wb));
}

}  // namespace quelmar
