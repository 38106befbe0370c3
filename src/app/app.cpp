/*
 * Brings the program up, runs its loop and takes it down again. run_program wraps run_session,
 * which builds the Workbench, calls start_up once and then repeats main_loop_pass until a script
 * error, the end of a headless script or a quit message. The Workbench is the state they all
 * share: start_up fills its layout, buffers, textures and model in an order where later steps use
 * earlier ones, and each pass reads the controls to decide what to draw. Exit statuses travel back
 * as plain ints, with -1 from start_up meaning that the loop should run.
 */
#include "app/app.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "app/commands.h"
#include "app/document.h"
#include "app/editing.h"
#include "app/frame_request.h"
#include "app/help_overlay.h"
#include "app/model_commands.h"
#include "app/open_files.h"
#include "app/status.h"
#include "app/undo.h"
#include "app/views.h"
#include "app/window.h"
#include "app/workbench.h"
#include "data/mode_names.h"
#include "data/messages.h"
#include "files/builtin_textures.h"
#include "files/bump_map.h"
#include "platform/cpu.h"
#include "platform/platform.h"
#include "raster/text.h"
#include "render/drawing_modes.h"
#include "render/lights.h"
#include "render/transform.h"

namespace quelmar {

namespace {

// Passes the status through, so a caller can destroy the window and return in one expression. It
// is for paths on which create_window has already succeeded; earlier failures in start_up return
// their status directly.
int end_program(Workbench& wb, int status) {
    wb.platform.destroy_window();
    return status;
}

}  // namespace

int start_up(Workbench& wb, const StartOptions& options) {
    Platform& p = wb.platform;

    wb.machine.has_sse42 = cpu_has_sse42();
    // Lowering option_count shortens the list of the drawing mode control, so this comes before
    // the panel is drawn.
    if (!wb.machine.has_sse42)
        wb.controls[CTL_DRAWING_MODE].option_count = DRAWING_MODE_COUNT_WITHOUT_SSE42;
    wb.machine.processor_count = processor_count();
    wb.machine.render_workers = options.workers;
    // The optional is tested for presence, not for value: a given 0 means a budget of 0 bytes, and
    // only an absent value takes the default. The shift turns MiB into bytes, so 64 becomes
    // 67108864.
    wb.undo.budget = options.undo_mb ? size_t(*options.undo_mb) << 20 : default_undo_budget();
    if (options.import_seconds) wb.files.foreign_limits.seconds = options.import_seconds;

    int sw = options.screen_width, sh = options.screen_height;
    // A width of 0 has both sides measured, replacing a given height too. With a width given the
    // display isn't asked, and a height left at 0 is raised to the minimum below.
    if (sw == 0 && !p.screen_size(sw, sh)) {
        p.message_box(STARTUP_FAILED_MESSAGE, MessageIcon::Error);
        return EXIT_STARTUP_FAILED;
    }
    // A display smaller than the smallest window gets that window, larger
    // than the display, rather than regions that cover one another.
    wb.layout = layout_for_screen(std::max(sw, MIN_CLIENT_WIDTH), std::max(sh, MIN_CLIENT_HEIGHT));
    wb.interaction.target_area[2] = float(wb.layout.viewport_width - 7);
    wb.interaction.target_area[3] = float(wb.layout.viewport_height - 7);

    if (!allocate_buffers(wb.buffers, wb.layout.viewport_width, wb.layout.viewport_height)) {
        p.message_box(STARTUP_FAILED_MESSAGE, MessageIcon::Error);
        return EXIT_STARTUP_FAILED;
    }
    if (!p.create_window(wb.layout.client_width, wb.layout.client_height)) {
        p.message_box(STARTUP_FAILED_MESSAGE, MessageIcon::Error);
        return EXIT_STARTUP_FAILED;
    }
    p.stretch_image(0, 0, wb.layout.client_width, wb.layout.client_height,
                    wb.buffers.background_bitmap);

    if (!wb.textures.allocate()) {
        p.message_box(STARTUP_FAILED_MESSAGE, MessageIcon::Error);
        return end_program(wb, EXIT_STARTUP_FAILED);
    }
    // The tea set's patch tables made zero-based; the pipe's default points.
    if (!set_up_generated_models(wb)) {
        p.message_box(STARTUP_FAILED_MESSAGE, MessageIcon::Error);
        return end_program(wb, EXIT_STARTUP_FAILED);
    }
    // The halving is done in integers before the conversion, so a height of 601 gives 300, not
    // 300.5.
    wb.frame.projection_scale = float(wb.layout.viewport_height / 2);
    normalise_shadow_plane(wb.lights);

    // The start-up model: a built-in mesh, or the file the dialog answers.
    if (!options.built_in_model.empty()) {
        // Any name other than "heart" selects option 2; parse_command_line lets only "heart" and
        // "tetra" through.
        const bool heart = options.built_in_model == "heart";
        wb.controls.set_option(CTL_CURRENT_OBJECT, heart ? 1 : 2);
        if (!make_current_object(wb)) return end_program(wb, EXIT_STARTUP_FAILED);
    } else {
        // The file from the command line goes to the front of the queue, ahead of any answers
        // already waiting there.
        if (options.model_file) wb.dialog_answers.emplace_front(*options.model_file);
        switch (choose_and_read_start_model(wb)) {
            case StartModel::Cancelled:
                // Cancelling is a normal end with status 0, which run_session still treats as an
                // end because it is not negative.
                return end_program(wb, EXIT_OK);
            case StartModel::Failed:
                return end_program(wb, EXIT_STARTUP_FAILED);
            case StartModel::Loaded:
                break;
        }
        if (!make_current_object(wb)) {
            p.message_box(READ_ERROR_MESSAGE, MessageIcon::Error);
            return end_program(wb, EXIT_STARTUP_FAILED);
        }
    }

    // The light and environment maps are built from these same lights, so the directions are
    // normalised first.
    normalise_light_directions(wb.lights);
    build_light_map(wb.lights, wb.textures.light_map.data());
    build_environment_map(wb.lights, wb.textures.environment_map.data());
    build_bump_map(BumpSource::Noise, wb.textures.texture_image.data(), wb.lights.random_seed,
                   wb.textures.bump_map.data());
    make_stripes_texture(wb.textures.texture_image.data());
    make_fur_layers(wb.lights.random_seed, wb.buffers.fur_layers.data());
    build_sine_table(wb.frame.sine_table);
    draw_panel(wb);
    // The model as it was opened is where undo ends, and nothing is unsaved.
    wb.undo.clear();
    wb.document.unsaved = false;
    // The window's first paint.
    window_procedure(wb, {MsgKind::Paint});
    p.present();
    // No exit status is negative, so -1 can't be mistaken for one.
    return -1;
}

void present_window(Workbench& wb, const SurfaceCopy* statistics) {
    Platform& p = wb.platform;
    const Layout& l = wb.layout;
    show_window_images(wb, statistics);
    char name[MODE_NAME_COLUMNS + 1];
    // The name is padded with blanks to a fixed width, so the text drawn has the same length
    // whatever the mode. The copy below leaves out the terminator and is cut at MODE_NAME_COLUMNS,
    // which keeps the final '\0' in place; a mode out of range shows as blanks.
    std::memset(name, ' ', MODE_NAME_COLUMNS);
    name[MODE_NAME_COLUMNS] = '\0';
    const unsigned mode = wb.controls.option(CTL_DRAWING_MODE);
    if (mode < DRAWING_MODE_COUNT) {
        const char* text = DRAWING_MODE_NAMES[mode];
        std::memcpy(name, text, std::min<size_t>(std::strlen(text), MODE_NAME_COLUMNS));
    }
    p.text_out(MODE_NAME_LEFT, mode_name_top(l), name);
    draw_help_hint(wb);
}

// Draws first, then advances the rotation, so an angle changed here shows in the next pass.
// Images, status strip and help overlay follow in that order, each over the one before, and
// present() comes last.
void main_loop_pass(Workbench& wb) {
    const Controls& c = wb.controls;
    // The statistics box goes into the client surface with the window's
    // other images (nothing else draws there in between).
    SurfaceCopy statistics;
    bool statistics_shown = false;
    if (c.is(CTL_LONG_PIPE, "edit")) {
        // The curve editor instead of the model; the mesh's edit markers
        // have no place on it.
        draw_pipe_editor(wb);
    } else {
        if (!c.is(CTL_RAY_SHADOWS, "on  ")) render_frame(wb);
        statistics_shown = mesh_statistics_copy(wb, statistics);
        if (!c.is(CTL_EDIT_MESH, "off ")) {
            draw_edit_overlay(wb);
            wb.overlay_ids = {};  // the id buffer now holds edited elements
        }
    }

    // While the mesh is edited the step is 0, which holds the model still even if the control says
    // "run ".
    int step = c.is(CTL_RUN_STOP, "run ") ? 1 : 0;
    if (!c.is(CTL_EDIT_MESH, "off ")) step = 0;
    if (!c.is(CTL_LONG_PIPE, "edit")) {
        // One axis turns by one unit a pass, and the cast to uint8_t wraps it: 255 + 1 becomes 0.
        if (c.is(CTL_ROTARY, "y   "))
            wb.frame.rotation_angles[0] = uint8_t(wb.frame.rotation_angles[0] + step);
        if (c.is(CTL_ROTARY, "z   "))
            wb.frame.rotation_angles[1] = uint8_t(wb.frame.rotation_angles[1] + step);
        if (c.is(CTL_ROTARY, "x   "))
            wb.frame.rotation_angles[2] = uint8_t(wb.frame.rotation_angles[2] + step);
    }
    // Here the angles are set from the drag, not advanced. The components cross over:
    // drag_vector[1] gives angle 0 and drag_vector[0] angle 1, while angle 2 keeps its value.
    if (c.is(CTL_ROTARY, "cust") || c.is(CTL_LONG_PIPE, "edit")) {
        wb.frame.rotation_angles[0] = uint8_t(wb.interaction.drag_vector[1]);
        wb.frame.rotation_angles[1] = uint8_t(wb.interaction.drag_vector[0]);
    }

    // Null when no box was produced, since `statistics` then holds nothing to show.
    present_window(wb, statistics_shown ? &statistics : nullptr);
    update_window_title(wb);
    if (c.is(CTL_RAY_SHADOWS, "on  ")) {
        std::fill_n(wb.buffers.status_strip.data(), STATUS_STRIP_WIDTH * STATUS_STRIP_HEIGHT, 0u);
        draw_text(STATUS_RAY_SHADOWS, 5, 5, wb.buffers.status_strip.data(), STATUS_STRIP_WIDTH);
        show_status_strip(wb);
    }
    draw_help_overlay(wb);
    wb.platform.present();
    if (c.is(CTL_EDIT_MESH, "off ") && !c.is(CTL_SPEED, "full") && !wb.platform.headless())
        wb.platform.sleep_ms(3);
}

namespace {

// The Workbench lives until this function returns, so end_program can still use its platform
// reference on the way out.
int run_session(Platform& platform, const StartOptions& options) {
    auto wb = std::make_unique<Workbench>(platform);
    const int started = start_up(*wb, options);
    if (started >= 0) return started;

    ScriptRunner script(options.actions);
    Message message;
    for (;;) {
        if (!script.run_due(*wb)) {
            std::fprintf(stderr, "quelmar: %s\n", script.error().c_str());
            return end_program(*wb, script.io_failed() ? EXIT_IO_FAILED : EXIT_USAGE);
        }
        // Tested after the due actions and before drawing, so a headless run draws no further
        // frame once its script is finished. With a window the loop goes on until get_message
        // returns false.
        if (platform.headless() && script.finished()) break;
        main_loop_pass(*wb);
        script.pass_done();
        // At most one message is handled in a pass; three waiting messages take three passes.
        if (platform.peek_message()) {
            if (!platform.get_message(message)) return end_program(*wb, platform.quit_code());
            window_procedure(*wb, message);
        }
    }
    return end_program(*wb, EXIT_OK);
}

}  // namespace

int run_program(Platform& platform, const StartOptions& options) {
    // Commands catch their own allocation failures; one outside them (at
    // start-up, in a frame) ends the program with the message and status 1
    // instead of an abort.
    try {
        return run_session(platform, options);
    } catch (const std::bad_alloc&) {
        platform.message_box(MEMORY_FAIL_MESSAGE, MessageIcon::Stop);
        return EXIT_STARTUP_FAILED;
    } catch (const std::length_error&) {
        // Standard containers throw length_error, not bad_alloc, when asked for more than their
        // maximum size, so it gets the same treatment.
        platform.message_box(MEMORY_FAIL_MESSAGE, MessageIcon::Stop);
        return EXIT_STARTUP_FAILED;
    }
}

}  // namespace quelmar
