// The model file's mesh built anew ("cur object" back on "file", an undone
// load) after the bytes of a 3ds or ASCII file were let go: the file is read
// again and gives exactly the mesh of the load, and a file that changed or
// vanished in between is refused with the mesh kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../platform/scratch_dir.h"
#include "../support/sphere_model.h"
#include "../support/test_data.h"
#include "../support/workbench_state.h"
#include "app/workbench.h"
#include "data/messages.h"
#include "platform/headless.h"

namespace quelmar {
namespace {

using State = test::WorkbenchState;
using test::state_of;

class FileRebuild : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    void start(const std::string& model) {
        platform = std::make_unique<HeadlessPlatform>(640, 480);
        wb = std::make_unique<Workbench>(*platform);
        test::start_still(*wb, model);
    }
    void act(const std::vector<std::string>& lines) { test::run_actions(*wb, lines); }
    // F2 three times: the heart, the tetrahedron, then the file's mesh again.
    void round_the_objects() { act({"key F2", "key F2", "key F2"}); }
    // Copies of the real models and a generated ASCII sphere in the scratch
    // folder, so that a test may change them.
    std::string copy_of(const std::string& name) {
        const std::string to = dir.file(std::filesystem::path(name).filename().string());
        std::filesystem::copy_file(test::test_data(name), to,
                                   std::filesystem::copy_options::overwrite_existing);
        return to;
    }
    std::string sphere() {
        const std::string path = dir.file("sphere.asc");
        test::write_sphere(path, 20, 40);
        return path;
    }

    ScratchDir dir;
    std::unique_ptr<HeadlessPlatform> platform;
    std::unique_ptr<Workbench> wb;
};

TEST_F(FileRebuild, TheFileReadAgainGivesTheMeshOfTheLoad) {
    for (const std::string& model :
         {copy_of("models/3ds/test1.3ds"), copy_of("models/3ds/fels.3ds"), sphere()}) {
        SCOPED_TRACE(model);
        start(model);
        const State loaded = state_of(*wb);
        EXPECT_TRUE(wb->files.file_image.empty()) << "the bytes are not kept";
        round_the_objects();
        ASSERT_TRUE(wb->controls.is(CTL_CURRENT_OBJECT, "file"));
        const State rebuilt = state_of(*wb);
        EXPECT_EQ(rebuilt.counts, loaded.counts);
        EXPECT_EQ(rebuilt.arrays, loaded.arrays);
        EXPECT_EQ(rebuilt.viewport, loaded.viewport);

        // Another model loaded and taken back: the first file again, and
        // "cur object" builds it from that file.
        act({"open " + test::test_data("models/3ds/test1.3ds").string(), "key N", "undo"});
        EXPECT_TRUE(state_of(*wb) == loaded);
        round_the_objects();
        EXPECT_EQ(state_of(*wb).arrays, loaded.arrays);
        // The same from a load by hot key rather than at start-up.
        act({"open " + model, "key N"});
        EXPECT_TRUE(wb->files.file_image.empty());
        round_the_objects();
        EXPECT_EQ(state_of(*wb).arrays, loaded.arrays);
    }
}

// A file that now holds another mesh, one that is gone and one that is no
// longer of its kind: each is refused with its path and reason, and the mesh
// on screen stays; once the file is back as it was it is built again.
TEST_F(FileRebuild, AChangedOrVanishedFileIsRefusedAndTheMeshKept) {
    const std::string model = copy_of("models/3ds/fels.3ds");
    start(model);
    const State loaded = state_of(*wb);
    const std::vector<uint8_t> original = [&] {
        std::ifstream in(model, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    auto write = [&](const std::vector<uint8_t>& bytes) {
        std::ofstream(model, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    const std::vector<uint8_t> other = [&] {
        std::ifstream in(test::test_data("models/3ds/test1.3ds"), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    const std::string text =
        "Tri-mesh, Vertices: 3 Faces: 1\nVertex list:\nVertex 0: X:0 Y:0 Z:0\n"
        "Vertex 1: X:1 Y:0 Z:0\nVertex 2: X:0 Y:1 Z:0\nFace list:\nFace 0: A:0 B:1 C:2\n";
    const std::vector<uint8_t> ascii(text.begin(), text.end());
    const struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;  // nullptr: the file is removed
        std::string reason;
    } cases[] = {
        {"another mesh", &other, FILE_CHANGED_REASON},
        {"another kind", &ascii, FILE_CHANGED_REASON},
        {"gone", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes)
            write(*c.bytes);
        else
            std::filesystem::remove(model);
        act({"key F2", "key F2"});
        const State tetrahedron = state_of(*wb);
        act({"key F2"});
        EXPECT_EQ(wb->document.status_text.rfind(model + ": ", 0), 0u)
            << wb->document.status_text;
        if (!c.reason.empty()) {
            EXPECT_EQ(wb->document.status_text, model + ": " + c.reason);
        }
        // The positions and faces stay (a command that rebuilds first drops
        // the analyses, the chunk numbers among them).
        const State after = state_of(*wb);
        EXPECT_EQ(after.arrays[0], tetrahedron.arrays[0]);
        EXPECT_EQ(after.arrays[1], tetrahedron.arrays[1]);
    }
    write(original);
    round_the_objects();
    EXPECT_EQ(state_of(*wb).arrays, loaded.arrays);
}

}  // namespace
}  // namespace quelmar
