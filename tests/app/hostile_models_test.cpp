// Model files that crash, hang or exhaust a trusting reader, opened every
// way a model comes in: each is refused with "quelmar: PATH: reason" on
// stderr and the status line, and the mesh stays.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../platform/scratch_dir.h"
#include "../support/headless_options.h"
#include "../support/hostile_models.h"
#include "../support/run_program.h"
#include "app/app.h"
#include "app/window.h"
#include "app/workbench.h"
#include "platform/headless.h"

namespace quelmar {
namespace {

// Writes the model files into a new scratch directory for each test. A model with an empty reason
// is not expected to be refused, so the loops over the models skip it.
class HostileModels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        models = test::write_hostile_models(dir.path().string());
    }
    ScratchDir dir;
    std::vector<test::HostileModel> models;
};

// One workbench takes all the files in turn, so each refusal must also leave it fit to handle the
// next one.
TEST_F(HostileModels, HotKeysAndDropsRefuseThemAndKeepTheMesh) {
    HeadlessPlatform platform(1024, 768);
    auto wb = std::make_unique<Workbench>(platform);
    StartOptions o = headless_options();
    o.built_in_model = "heart";
    ASSERT_EQ(start_up(*wb, o), -1);
    for (const test::HostileModel& m : models) {
        if (m.reason.empty()) continue;
        // M and N open the file through a dialog; 0 stands for a file dropped on the window.
        for (const uint32_t key : {uint32_t('M'), uint32_t('N'), 0u}) {
            SCOPED_TRACE(m.name + (key ? std::string(" key ") + char(key) : " dropped"));
            ::testing::internal::CaptureStderr();
            if (key != 0) {
                // The answer is queued before the key is sent, because the dialog is answered
                // while the key is being handled.
                wb->dialog_answers.emplace_back(m.path);
                window_procedure(*wb, {MsgKind::KeyDown, key});
            } else {
                window_procedure(*wb, {MsgKind::DropFile, 0, 0, 0, m.path});
            }
            const std::string err = ::testing::internal::GetCapturedStderr();
            const std::string said = m.path + ": ";
            // The message has to open stderr with the program's name in front; the status line
            // starts directly with the path.
            EXPECT_EQ(err.rfind("quelmar: " + said, 0), 0u) << err;
            EXPECT_NE(err.find(m.reason), std::string::npos) << err;
            EXPECT_EQ(wb->document.status_text.rfind(said, 0), 0u) << wb->document.status_text;
            EXPECT_NE(wb->document.status_text.find(m.reason), std::string::npos)
                << wb->document.status_text;
            // The counts of the built-in heart, checked after every refusal so that a partly
            // loaded file would show at once.
            EXPECT_EQ(wb->mesh.vertex_count, 76u);
            EXPECT_EQ(wb->mesh.face_count, 112u);
        }
    }
}

TEST_F(HostileModels, BothProgramsRefuseThemAtStartUp) {
    for (const char* bin : {QUELMAR_BIN, QUELMAR_SSE3_BIN}) {
        for (const test::HostileModel& m : models) {
            if (m.reason.empty()) continue;
            SCOPED_TRACE(std::string(bin) + ": " + m.name);
            // Each file gets its own process, so a crash shows up as a wrong exit status and
            // doesn't end the test run.
            const ProgramResult r = run_program(bin, {"--headless", m.path}, dir.path().string());
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("quelmar: " + m.path + ": "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(m.reason), std::string::npos) << r.err;
        }
    }
}

// A bad option value exits with 2, whereas a refused model exits with 1. The second run shows that
// a valid limit still lets a model load and the stats action write its file.
TEST_F(HostileModels, TheImportTimeIsAnOption) {
    const ProgramResult bad = run_program(QUELMAR_BIN, {"--import-seconds", "0"}, dir.path().string());
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("bad import time '0'"), std::string::npos) << bad.err;
    const ProgramResult ok = run_program(
        QUELMAR_BIN, {"--headless", "--import-seconds", "5", dir.file("sub/pipe.obj"), "--do",
                      "stats " + dir.file("s.json")},
        dir.path().string());
    EXPECT_EQ(ok.status, 0) << ok.err;
    // The comma belongs to the pattern: without it, a count of 10 or 12 would match too.
    EXPECT_NE(slurp(dir.file("s.json")).find("\"face_count\": 1,"), std::string::npos);
}

}  // namespace
}  // namespace quelmar
