#include "app/file_chooser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "../platform/scratch_dir.h"
#include "app/open_files.h"
#include "raster/text.h"

namespace quelmar {
namespace {

Message key(uint16_t k) {
    return {MsgKind::KeyDown, k};
}

TEST(FileChooser, PatternsIgnoreCase) {
    EXPECT_TRUE(FileChooser::matches("cube.3DS", "*.3ds"));
    EXPECT_TRUE(FileChooser::matches("a.asc", "*.3ds;*.asc"));
    EXPECT_TRUE(FileChooser::matches("anything", "*.*"));
    EXPECT_FALSE(FileChooser::matches("cube.3ds.bak", "*.3ds"));
    EXPECT_FALSE(FileChooser::matches("3ds", "*.3ds"));
}

TEST(FileChooser, NavigatesFiltersFoldersAndChooses) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::filesystem::create_directory(dir.path() / "sub");
    for (const char* name : {"b.3ds", "a.3DS", "c.asc", "sub/inner.3ds", "d.obj", "e.STL", "f.txt"})
        std::ofstream(dir.file(name)) << "x";
    FileChooser c(model_file_filters(), dir.file("b.3ds"));
    // Every format the program reads, and nothing else, from the start.
    EXPECT_EQ(c.entries(), (std::vector<std::string>{"../", "sub/", "a.3DS", "b.3ds", "c.asc",
                                                     "d.obj", "e.STL"}));
    c.handle(key(0x09));  // Tab: "3ds objects"
    EXPECT_EQ(c.entries(), (std::vector<std::string>{"../", "sub/", "a.3DS", "b.3ds"}));
    c.handle(key(0x09));  // "asc objects"
    EXPECT_EQ(c.entries(), (std::vector<std::string>{"../", "sub/", "c.asc"}));
    c.handle(key(0x09));  // all files
    EXPECT_EQ(c.entries().size(), 8u);
    c.handle(key(0x09));  // other models
    EXPECT_EQ(c.entries(), (std::vector<std::string>{"../", "sub/", "d.obj", "e.STL"}));
    c.handle(key(0x09));  // back to every model
    c.handle(key(0x09));  // and to the 3ds filter
    EXPECT_EQ(c.entries().size(), 4u);
    ASSERT_EQ(c.selected(), 1u);  // the first entry after ".."
    c.handle(key(0x0D));          // into "sub"
    EXPECT_EQ(c.folder().filename(), "sub");
    EXPECT_EQ(c.entries(), (std::vector<std::string>{"../", "inner.3ds"}));
    c.handle(key(0x08));  // Backspace: parent
    EXPECT_EQ(c.folder(), std::filesystem::absolute(dir.path()));
    // Two clicks on a row choose it (rows of 16 pixels from y = 40).
    EXPECT_EQ(c.handle({MsgKind::LButtonDown, 0, 20, 40 + 3 * 16 + 2}), FileChooser::State::Open);
    EXPECT_EQ(c.handle({MsgKind::LButtonDown, 0, 20, 40 + 3 * 16 + 2}), FileChooser::State::Chosen);
    EXPECT_EQ(c.chosen(), (std::filesystem::absolute(dir.path()) / "b.3ds").string());
}

TEST(FileChooser, EscapeCancelsAndDrawingStaysInside) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    FileChooser c(model_file_filters(), dir.file("none.3ds"));
    std::vector<uint32_t> image(100 * 90 + 8, 0xDEADBEEF);
    c.draw(image.data(), 100, 90);
    EXPECT_EQ(image[100 * 90], 0xDEADBEEFu);  // nothing past the image
    c.handle(key(0x28));
    c.handle(key(0x26));
    c.handle(key(0x26));
    EXPECT_EQ(c.selected(), 0u);
    EXPECT_EQ(c.handle(key(0x1B)), FileChooser::State::Cancelled);
}

Message typed(const std::string& text) {
    Message m{MsgKind::Text};
    m.path = text;
    return m;
}

TEST(FileChooser, ATypedPathOpensFoldersAndFilesWithCompletion) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::filesystem::create_directories(dir.path() / "models" / "cars");
    for (const char* name : {"models/cars/wagon.3ds", "models/cars/van.3ds", "models/ship.asc"})
        std::ofstream(dir.file(name)) << "x";
    FileChooser c(model_file_filters(), dir.file("x.3ds"));

    // Tab completes the one name that fits, then as far as two agree.
    c.handle(typed("mo"));
    c.handle(key(0x09));
    EXPECT_EQ(c.typed(), "models/");
    EXPECT_EQ(c.filter(), 0u);  // Tab with a typed path does not change the filter
    c.handle(typed("cars/"));
    c.handle(key(0x0D));  // a folder: shown, the typed path is done
    EXPECT_EQ(c.folder(), std::filesystem::absolute(dir.path() / "models" / "cars"));
    EXPECT_EQ(c.typed(), "");

    // A name that does not exist stays open with a note; Backspace edits it.
    c.handle(typed("wagonx"));
    EXPECT_EQ(c.handle(key(0x0D)), FileChooser::State::Open);
    EXPECT_NE(c.note().find("wagonx"), std::string::npos);
    c.handle(key(0x08));
    EXPECT_EQ(c.typed(), "wagon");
    c.handle(key(0x09));
    EXPECT_EQ(c.typed(), "wagon.3ds");
    EXPECT_EQ(c.handle(key(0x0D)), FileChooser::State::Chosen);
    EXPECT_EQ(c.chosen(), (std::filesystem::absolute(dir.path()) / "models/cars/wagon.3ds").string());

    // An absolute path and one from "~".
    FileChooser a(model_file_filters(), dir.file("x.3ds"));
    a.handle(typed(dir.file("models/ship.asc")));
    EXPECT_EQ(a.handle(key(0x0D)), FileChooser::State::Chosen);
    const char* old_home = std::getenv("HOME");
    const std::string kept = old_home ? old_home : "";
    ::setenv("HOME", dir.path().c_str(), 1);
    FileChooser h(model_file_filters(), dir.file("models/x.3ds"));
    h.handle(typed("~/models/cars"));
    h.handle(key(0x0D));
    EXPECT_EQ(h.folder(), dir.path() / "models" / "cars");
    if (old_home) ::setenv("HOME", kept.c_str(), 1);
}

TEST(FileChooser, TheSaveModeStartsWithTheNameAndTakesANewFile) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::filesystem::create_directories(dir.path() / "out");
    FileChooser c(model_file_filters(), dir.file("fels.3ds"), DialogKind::Save);
    EXPECT_EQ(c.typed(), "fels.3ds");
    for (int i = 0; i < 4; ++i) c.handle(key(0x08));  // "fels" is left
    c.handle(typed(".obj"));
    EXPECT_EQ(c.handle(key(0x0D)), FileChooser::State::Chosen);
    EXPECT_EQ(c.chosen(), (std::filesystem::absolute(dir.path()) / "fels.obj").string());

    // A folder typed is opened; a name in a folder that is not there is not
    // taken.
    FileChooser d(model_file_filters(), dir.file("fels.3ds"), DialogKind::Save);
    while (!d.typed().empty()) d.handle(key(0x08));
    d.handle(typed("out"));
    EXPECT_EQ(d.handle(key(0x0D)), FileChooser::State::Open);
    EXPECT_EQ(d.folder(), std::filesystem::absolute(dir.path() / "out"));
    d.handle(typed("missing/x.stl"));
    EXPECT_EQ(d.handle(key(0x0D)), FileChooser::State::Open);
    EXPECT_NE(d.note().find("missing/x.stl"), std::string::npos);

    // The open mode still wants an existing file.
    FileChooser o(model_file_filters(), dir.file("fels.3ds"));
    o.handle(typed("fels.obj"));
    EXPECT_EQ(o.handle(key(0x0D)), FileChooser::State::Open);
}

TEST(FileChooser, HomeEndPagesAndTheWheelMoveTheSelection) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    for (int i = 0; i < 40; ++i) {
        // Appended piece by piece: GCC 12 warns falsely of overlapping copies
        // on "m" + std::to_string(...) + ".3ds" when optimising.
        std::string name = std::to_string(100 + i);
        name.insert(0, 1, 'm');
        name.append(".3ds");
        std::ofstream(dir.file(name)) << "x";
    }
    FileChooser c(model_file_filters(), dir.file("x.3ds"));
    std::vector<uint32_t> image(400 * (40 + 10 * 16 + 20));
    c.draw(image.data(), 400, 40 + 10 * 16 + 20);  // ten rows shown
    ASSERT_EQ(c.entries().size(), 41u);
    struct Step {
        Message m;
        size_t selected;
    } steps[] = {
        {key(0x23), 40},  // End
        {key(0x21), 31},  // Page Up: a page of nine rows
        {key(0x24), 0},   // Home
        {key(0x22), 9},   // Page Down
        {{MsgKind::MouseWheel, 0, 10, 60, "", -2}, 15},  // two notches towards the user
        {{MsgKind::MouseWheel, 0, 10, 60, "", 9}, 0},    // clamped at the top
    };
    for (const Step& s : steps) {
        c.handle(s.m);
        EXPECT_EQ(c.selected(), s.selected) << int(s.m.kind) << " " << s.m.key;
    }
}

TEST(FileChooser, ShowsNonAsciiNamesAsTheirCharacters) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string name = "Fels_gr\xC3\xB6\xC3\x9F" "e_\xE6\xA8\xA1\xE5\x9E\x8B.3ds";
    std::ofstream(dir.file(name)) << "x";
    FileChooser c(model_file_filters(), dir.file(name));
    ASSERT_EQ(c.entries(), (std::vector<std::string>{"../", name}));
    const int w = 400, h = 40 + 4 * 16 + 20;
    std::vector<uint32_t> shown(size_t(w) * h);
    c.draw(shown.data(), w, h);
    // The selected row (the second, from y = 56) holds the name drawn on
    // its own over the row's background: 17 characters in 19 cells.
    const uint32_t background = shown[size_t(56) * w + w - 1];
    std::vector<uint32_t> expected(size_t(w) * 16, background);
    draw_text(name.c_str(), 8, 0, expected.data(), w);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(shown[size_t(56 + y) * w + x], expected[size_t(y) * w + x]) << x << "," << y;
    EXPECT_EQ(text_cells(name), 19u);
}

TEST(OpenDialogs, TextureDialogOffersRawBmpAndAllFiles) {
    const std::vector<FileFilter>& f = texture_file_filters();
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].name, "raw file 512X512 (*.raw)");
    EXPECT_EQ(f[0].pattern, "*.raw");
    EXPECT_EQ(f[1].name, "bmp file (*.bmp)");
    EXPECT_EQ(f[1].pattern, "*.bmp");
    EXPECT_EQ(f[2].name, "All files (*.*)");
    EXPECT_EQ(f[2].pattern, "*.*");
}

}  // namespace
}  // namespace quelmar
