// Golden pictures: the viewport of every drawing mode, the counts, the whole
// window and the exported mesh after a few commands, on the heart, on a real
// file and on a generated sphere of many small faces, in both executables,
// on one render worker per processor and on the two bands or four tiles
// ("--workers 2"). Any change that alters a pixel, a count or
// an exported byte fails here until the table is updated on purpose; the
// failure names the row and prints the new digests.
#include <gtest/gtest.h>

#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../platform/scratch_dir.h"
#include "../support/run_program.h"
#include "../support/sphere_model.h"
#include "data/mode_names.h"
#include "platform/png_io.h"
#include "../support/test_data.h"

namespace quelmar {
namespace {

constexpr int MODES = DRAWING_MODE_COUNT;

// XORs each byte in before multiplying, so the position of a byte counts as well as its value. An
// empty input returns h unchanged, which is not 0 for the default start, so an empty file and a
// missing one get different digests.
uint64_t fnv1a(const void* data, size_t size, uint64_t h = 0xcbf29ce484222325ull) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

// Pixels as little-endian 32-bit words, after the width and height.
uint64_t picture_digest(const std::string& png) {
    int w = 0, h = 0;
    // Hashing the decoded pixels keeps the digest free of PNG compression: a file packed in
    // another way gives the same value.
    std::vector<uint32_t> pixels;
    // 0 marks a picture that cannot be read. No entry of the table is 0, so a missing picture
    // fails the comparison instead of passing.
    if (!read_png(png, w, h, pixels)) return 0;
    std::vector<unsigned char> bytes;
    bytes.reserve(pixels.size() * 4 + 8);
    // The size goes in first so that pictures with the same pixels in another shape differ, such
    // as 2 x 8 and 4 x 4. The shifts put the low byte first whatever the machine's byte order: 640
    // (0x280) becomes 80 02 00 00.
    for (uint32_t v : {uint32_t(w), uint32_t(h)})
        for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(v >> (8 * k)));
    for (uint32_t v : pixels)
        for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(v >> (8 * k)));
    return fnv1a(bytes.data(), bytes.size());
}

uint64_t file_digest(const std::string& path) {
    // Unlike a picture, a stats or mesh file is hashed byte by byte as written, so even a change
    // of spacing or number format shows.
    if (!std::filesystem::exists(path)) return 0;
    const std::string text = slurp(path);
    return fnv1a(text.data(), text.size());
}

// What one run records after the drawing modes, in order.
enum Record {
    // The order is shared: a value is the index into RECORD_NAMES and into the records of each
    // table row, and the number in the scratch file's name. A record put in the middle shifts the
    // columns after it, so names and rows have to move with it.
    STATS_START,         // counts and settings after loading
    STATS_CLEANED,       // after "Rm unu ver", "Rm dead tr", "Srch Chunk", "Clip faces"
    WINDOW_CLEANED,      // the whole client area then
    MESH_CLEANED,        // the exported mesh then
    STATS_CHUNK_CLICKS,  // after an invert and a delete click in the viewport
    MESH_CHUNK_CLICKS,
    STATS_NEXT_OBJECT,  // after one F2 ("cur object")
    MESH_NEXT_OBJECT,
    STATS_BACK,  // after two more F2, back where it started
    MESH_BACK,
    STATS_APPENDED,  // after M appends a small file
    MESH_APPENDED,
    WINDOW_END,
    RAY_IMAGE,   // the viewport after "Ray shdows" is switched on
    RAY_WINDOW,  // the whole client area a frame later, under the banner
    RECORDS,
};
const char* const RECORD_NAMES[RECORDS] = {
    "stats at start",
    "stats after clean-up",
    "window after clean-up",
    "mesh after clean-up",
    "stats after chunk clicks",
    "mesh after chunk clicks",
    "stats after F2",
    "mesh after F2",
    "stats after F2 F2",
    "mesh after F2 F2",
    "stats after M",
    "mesh after M",
    "window at end",
    "ray-cast shadow image",
    "window with the ray-cast shadows",
};

// The two rows of a model hold the same digests, so both executables have to give the same pixels
// and bytes. The number of workers has no field here: a run with --workers 2 is held to the same
// row as one without.
struct Golden {
    const char* model;  // "heart", "sphere" or a file under the shared models
    const char* bin;    // "quelmar" or "quelmar-sse3"
    uint64_t modes[MODES];
    uint64_t records[RECORDS];
};

// clang-format off
const Golden GOLDEN[] = {
    {"heart", "quelmar",
     {0xbcaf336c7b143d57ull, 0x998b0f675415c00cull, 0x18672ba2e2057bb1ull,
      0x22bd9ef4f3a5ae44ull, 0x0e220a756de9ddd8ull, 0xe8585543014b40a3ull,
      0x19206979dd6c6cb8ull, 0x9faca0cd44a97c9aull, 0xcd50d4f4d9b4e4c1ull,
      0x0e2013e9b1727547ull, 0x853b9ac23e628883ull, 0x3097be825c5ca467ull,
      0x90b49070daa26926ull, 0xdd05dfb1aff19fbcull, 0x131ecf099c4b4048ull,
      0x8448545b481b0c1aull, 0x80be311fb27529a6ull, 0xdee9706eae6da1c6ull,
      0x0c1fc575f273e396ull, 0xe09445e0992bdeb1ull, 0x43c3be3e43b72c61ull,
      0x66dd45868071c623ull},
     {0xe38e6637b57e7f6cull, 0xc7e7d3d2124be406ull, 0xfe1d09435d945d8aull,
      0x099a0139f9b31545ull, 0xc63b5eb47f2db4a1ull, 0x099a0139f9b31545ull,
      0x02cc344a785980eaull, 0xf418fb165b50fea9ull, 0x694bbbbd1a474811ull,
      0x4db02b6378be6664ull, 0x0beb6d7fe6ac2027ull, 0x5d44e71c9f604382ull,
      0xe422446cf9990b46ull, 0x3c1064c3e0ed7090ull, 0x590492deab2ed3c9ull}},
    {"heart", "quelmar-sse3",
     {0xbcaf336c7b143d57ull, 0x998b0f675415c00cull, 0x18672ba2e2057bb1ull,
      0x22bd9ef4f3a5ae44ull, 0x0e220a756de9ddd8ull, 0xe8585543014b40a3ull,
      0x19206979dd6c6cb8ull, 0x9faca0cd44a97c9aull, 0xcd50d4f4d9b4e4c1ull,
      0x0e2013e9b1727547ull, 0x853b9ac23e628883ull, 0x3097be825c5ca467ull,
      0x90b49070daa26926ull, 0xdd05dfb1aff19fbcull, 0x131ecf099c4b4048ull,
      0x8448545b481b0c1aull, 0x80be311fb27529a6ull, 0xdee9706eae6da1c6ull,
      0x0c1fc575f273e396ull, 0xe09445e0992bdeb1ull, 0x43c3be3e43b72c61ull,
      0x66dd45868071c623ull},
     {0xe38e6637b57e7f6cull, 0xc7e7d3d2124be406ull, 0xfe1d09435d945d8aull,
      0x099a0139f9b31545ull, 0xc63b5eb47f2db4a1ull, 0x099a0139f9b31545ull,
      0x02cc344a785980eaull, 0xf418fb165b50fea9ull, 0x694bbbbd1a474811ull,
      0x4db02b6378be6664ull, 0x0beb6d7fe6ac2027ull, 0x5d44e71c9f604382ull,
      0xe422446cf9990b46ull, 0x3c1064c3e0ed7090ull, 0x590492deab2ed3c9ull}},
    {"fels.3ds", "quelmar",
     {0x167b1e41c695621aull, 0x7d4e98aeff91ac5aull, 0x27b7edc8c83327beull,
      0x5ed37ac8c2376c4aull, 0x979a37a4103fefd4ull, 0x7811131507c42be2ull,
      0x449405a7a93988f3ull, 0xda3834066f36b9f4ull, 0x5e74fde1573b67dfull,
      0xe632c02dbddbc8dcull, 0x269493b790c5e1ddull, 0x50ef42ee9e294587ull,
      0x2bdb66b4130beca5ull, 0x54d81dadc23e807cull, 0x64172e27df73bae9ull,
      0x34ad3c945d46d70dull, 0xbdc47303337efccfull, 0xa6323ecdfd323945ull,
      0x7aadffbcb659480aull, 0x5a62d62f7fd3f89bull, 0xa50d45f212026bdbull,
      0x945a339dd0a1b82cull},
     {0x6473beab58a8313bull, 0x25724cd900bed72full, 0xa0768dd88218c1e4ull,
      0x73813b5c0f7a0155ull, 0x59c70b487f54876dull, 0x634c8f92c832916cull,
      0xb97b49027f23368full, 0x4db02b6378be6664ull, 0xd684380c6a880262ull,
      0x71118f9ac4187a56ull, 0x0b82842c32265f52ull, 0xd599905ed78fbb35ull,
      0x1d44e0780f40f84full, 0x3e82357800b40962ull, 0x8a0899289c417c1eull}},
    {"fels.3ds", "quelmar-sse3",
     {0x167b1e41c695621aull, 0x7d4e98aeff91ac5aull, 0x27b7edc8c83327beull,
      0x5ed37ac8c2376c4aull, 0x979a37a4103fefd4ull, 0x7811131507c42be2ull,
      0x449405a7a93988f3ull, 0xda3834066f36b9f4ull, 0x5e74fde1573b67dfull,
      0xe632c02dbddbc8dcull, 0x269493b790c5e1ddull, 0x50ef42ee9e294587ull,
      0x2bdb66b4130beca5ull, 0x54d81dadc23e807cull, 0x64172e27df73bae9ull,
      0x34ad3c945d46d70dull, 0xbdc47303337efccfull, 0xa6323ecdfd323945ull,
      0x7aadffbcb659480aull, 0x5a62d62f7fd3f89bull, 0xa50d45f212026bdbull,
      0x945a339dd0a1b82cull},
     {0x6473beab58a8313bull, 0x25724cd900bed72full, 0xa0768dd88218c1e4ull,
      0x73813b5c0f7a0155ull, 0x59c70b487f54876dull, 0x634c8f92c832916cull,
      0xb97b49027f23368full, 0x4db02b6378be6664ull, 0xd684380c6a880262ull,
      0x71118f9ac4187a56ull, 0x0b82842c32265f52ull, 0xd599905ed78fbb35ull,
      0x1d44e0780f40f84full, 0x3e82357800b40962ull, 0x8a0899289c417c1eull}},
    {"sphere", "quelmar",
     {0x32365ba1373744b4ull, 0x56452827cb367950ull, 0x28f99003fb71d768ull,
      0x774c8d781f3a059dull, 0x940f6b359994a6f1ull, 0x0cac0bb9266a090bull,
      0xde958a14e6b6b12cull, 0x38641ecf324b1958ull, 0xaaae8a6d119f2955ull,
      0x34b9626477978a06ull, 0x39763f9eab803184ull, 0x0d946f42915c60a9ull,
      0xcb3c42c7c329a69aull, 0x02d31f90d03b06acull, 0xe4a62ec9d0cf1a88ull,
      0xd98108c958ed2e00ull, 0xf257a98138e71394ull, 0x3f9b74259ad4b466ull,
      0x25fdea594d96c76aull, 0x228c520d40319fddull, 0x981693161fe4daefull,
      0xc2b3812621d84a99ull},
     {0xc5d086d84693f20eull, 0xe3c5091be483e69dull, 0xec48418d4127d72eull,
      0x320e9161d16ceba7ull, 0x563c58772f4e19a2ull, 0x320e9161d16ceba7ull,
      0xb97b49027f23368full, 0x4db02b6378be6664ull, 0xde868adb5fb3ba4full,
      0xcae6f0a43594d97aull, 0xbaf0d08e4b27d617ull, 0x8315a384f7f5237cull,
      0x4c4939e5d43bc033ull, 0x57139bc2bae88835ull, 0x90150191ff524f2dull}},
    {"sphere", "quelmar-sse3",
     {0x32365ba1373744b4ull, 0x56452827cb367950ull, 0x28f99003fb71d768ull,
      0x774c8d781f3a059dull, 0x940f6b359994a6f1ull, 0x0cac0bb9266a090bull,
      0xde958a14e6b6b12cull, 0x38641ecf324b1958ull, 0xaaae8a6d119f2955ull,
      0x34b9626477978a06ull, 0x39763f9eab803184ull, 0x0d946f42915c60a9ull,
      0xcb3c42c7c329a69aull, 0x02d31f90d03b06acull, 0xe4a62ec9d0cf1a88ull,
      0xd98108c958ed2e00ull, 0xf257a98138e71394ull, 0x3f9b74259ad4b466ull,
      0x25fdea594d96c76aull, 0x228c520d40319fddull, 0x981693161fe4daefull,
      0xc2b3812621d84a99ull},
     {0xc5d086d84693f20eull, 0xe3c5091be483e69dull, 0xec48418d4127d72eull,
      0x320e9161d16ceba7ull, 0x563c58772f4e19a2ull, 0x320e9161d16ceba7ull,
      0xb97b49027f23368full, 0x4db02b6378be6664ull, 0xde868adb5fb3ba4full,
      0xcae6f0a43594d97aull, 0xbaf0d08e4b27d617ull, 0x8315a384f7f5237cull,
      0x4c4939e5d43bc033ull, 0x57139bc2bae88835ull, 0x90150191ff524f2dull}},
};
// clang-format on

struct GoldenCase {
    const char* model;
    const char* bin;
    const char* workers;  // "--workers" value, or null for one per processor
};

class GoldenRun : public ::testing::TestWithParam<GoldenCase> {};

const char* bin_path(const std::string& bin) {
    return bin == "quelmar" ? QUELMAR_BIN : QUELMAR_SSE3_BIN;
}

std::string hex(uint64_t v) {
    // The text takes 2 + 16 + 3 = 21 characters plus the closing null, which fits in 24. Its form
    // is that of the table, so a printed row can be pasted in.
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%016" PRIx64 "ull", v);
    return buf;
}

TEST_P(GoldenRun, MatchesTheTable) {
    const GoldenCase run = GetParam();
    const std::string model = run.model;
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::vector<std::string> args = {"--headless"};
    if (run.workers) args.insert(args.end(), {"--workers", run.workers});
    // The heart is asked for by name with --model, while the generated sphere and the shared
    // models are passed as a plain path.
    if (model == "heart") {
        args.insert(args.end(), {"--model", "heart"});
    } else if (model == "sphere") {
        test::write_sphere(dir.file("sphere.asc"));
        args.push_back(dir.file("sphere.asc"));
    } else {
        const std::string path = test::test_data("models/3ds").string() + "/" + model;
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        args.push_back(path);
    }
    const std::string extra = dir.file("extra.asc");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the program starts. Its two triangles share the edge from vertex 1 to vertex 2.
    std::ofstream(extra, std::ios::binary)
        << "Tri-mesh, Vertices: 4     Faces: 2\nVertex list:\n"
           "Vertex 0:  X:0 Y:0 Z:0\nVertex 1:  X:3 Y:0 Z:0\n"
           "Vertex 2:  X:0 Y:2 Z:1\nVertex 3:  X:3 Y:2 Z:-1\n"
           "Face list:\nFace 0:    A:0 B:1 C:2\nFace 1:    A:1 B:3 C:2\n";
    // Actions only pile up in args; nothing runs until run_program gets them all, so the order of
    // the act calls below is the order of the program's work.
    auto act = [&](const std::string& a) {
        args.push_back("--do");
        args.push_back(a);
    };
    // The action that writes a record and the digest that reads it both take the path from here,
    // so the two cannot drift apart.
    auto rec = [&](Record r) {
        const bool picture = r == WINDOW_CLEANED || r == WINDOW_END;
        const bool mesh = r == MESH_CLEANED || r == MESH_CHUNK_CLICKS || r == MESH_NEXT_OBJECT ||
                          r == MESH_BACK || r == MESH_APPENDED;
        return dir.file("r" + std::to_string(int(r)) +
                        (picture ? ".png" : mesh ? ".obj" : ".json"));
    };
    for (int mode = 0; mode < MODES; ++mode) {
        act("frames 2");
        // The picture is taken before Space steps on, so m0.png shows the mode the program starts
        // in, and picture k comes after k presses.
        act("viewport " + dir.file("m" + std::to_string(mode) + ".png"));
        act("key Space");
    }
    act("stats " + rec(STATS_START));
    for (const char* label : {"Rm unu ver", "Rm dead tr", "Srch Chunk", "Clip faces"}) {
        act(std::string("click ") + label);
        act("frames 1");
    }
    act("stats " + rec(STATS_CLEANED));
    act("screenshot " + rec(WINDOW_CLEANED));
    act("export " + rec(MESH_CLEANED));
    act("click Srch Chunk");
    act("click Show chunk");
    act("click Invert chn");
    act("frames 2");
    // This click lands between two clicks on Invert chn, and the one at 320 380 between clicks on
    // Del. chunk, so each point is met with its own command chosen.
    act("press 300 400");
    act("release 300 400");
    act("frames 1");
    act("click Invert chn");
    act("click Del. chunk");
    act("frames 2");
    act("press 320 380");
    act("release 320 380");
    act("frames 1");
    act("click Del. chunk");
    act("click Del. chunk");
    act("click Show chunk");
    act("stats " + rec(STATS_CHUNK_CLICKS));
    // For the heart and the sphere the table has the same digest here as for MESH_CLEANED, so only
    // the fels.3ds rows show the clicks in the exported mesh.
    act("export " + rec(MESH_CHUNK_CLICKS));
    // One F2 leads from a loaded file to the heart: the MESH_NEXT_OBJECT digest of fels.3ds and
    // the sphere equals the MESH_BACK digest of the heart. The heart's own run comes back to it
    // after three presses.
    act("key F2");
    act("frames 1");
    act("stats " + rec(STATS_NEXT_OBJECT));
    act("export " + rec(MESH_NEXT_OBJECT));
    act("key F2");
    act("frames 1");
    act("key F2");
    act("frames 1");
    act("stats " + rec(STATS_BACK));
    // In each row this digest differs from that of MESH_CHUNK_CLICKS: the round of objects builds
    // the mesh anew, so the clean-up and the chunk clicks are gone from it.
    act("export " + rec(MESH_BACK));
    // This action only supplies the path; M then appends that file. It has to come first, as the
    // key takes the path given before it.
    act("open " + extra);
    act("key M");
    act("frames 2");
    act("stats " + rec(STATS_APPENDED));
    act("export " + rec(MESH_APPENDED));
    act("screenshot " + rec(WINDOW_END));
    act("click Ray shdows");
    act("viewport " + rec(RAY_IMAGE));
    act("frames 1");
    act("screenshot " + rec(RAY_WINDOW));

    const ProgramResult r = run_program(bin_path(run.bin), args, dir.path().string());
    // A program that failed may have written only part of the records, so the test stops here with
    // its error text rather than report a list of misleading digests.
    ASSERT_EQ(r.status, 0) << r.err;

    Golden now{run.model, run.bin, {}, {}};
    for (int mode = 0; mode < MODES; ++mode)
        now.modes[mode] = picture_digest(dir.file("m" + std::to_string(mode) + ".png"));
    for (int k = 0; k < RECORDS; ++k) {
        const bool picture =
            k == WINDOW_CLEANED || k == WINDOW_END || k == RAY_IMAGE || k == RAY_WINDOW;
        now.records[k] = picture ? picture_digest(rec(Record(k))) : file_digest(rec(Record(k)));
    }

    const Golden* want = nullptr;
    // run.bin is wrapped in a std::string because comparing two const char* would compare
    // addresses, not text; model is a std::string already. run.workers takes no part, so both
    // worker settings find the same row.
    for (const Golden& g : GOLDEN)
        if (model == g.model && std::string(run.bin) == g.bin) want = &g;
    // The row is put together before the lookup is checked, so a model without a row still gets
    // one to paste in.
    std::string row = std::string("    {\"") + run.model + "\", \"" + run.bin + "\",\n     {";
    for (int mode = 0; mode < MODES; ++mode)
        row += hex(now.modes[mode]) +
               (mode + 1 < MODES ? (mode % 3 == 2 ? ",\n      " : ", ") : "},\n     {");
    // Three digests go on a line, so a break follows index 2, 5, 8 and so on. The end is tested
    // first: with 15 records, index 14 would ask for a break too, but closes the row instead.
    for (int k = 0; k < RECORDS; ++k)
        row +=
            hex(now.records[k]) + (k + 1 < RECORDS ? (k % 3 == 2 ? ",\n      " : ", ") : "}},\n");
    ASSERT_NE(want, nullptr) << "no golden row for " << model << " in " << run.bin
                             << "; the row as it is now:\n"
                             << row;
    // EXPECT lets the loops run through, so one run lists each digest that differs; same gathers
    // the result so that the whole row is printed once at the end.
    bool same = true;
    for (int mode = 0; mode < MODES; ++mode) {
        EXPECT_EQ(now.modes[mode], want->modes[mode])
            << model << ", mode " << mode << " (" << DRAWING_MODE_NAMES[mode] << "), " << run.bin
            << ": the viewport digest is now " << hex(now.modes[mode]);
        same = same && now.modes[mode] == want->modes[mode];
    }
    for (int k = 0; k < RECORDS; ++k) {
        EXPECT_EQ(now.records[k], want->records[k])
            << model << ", " << RECORD_NAMES[k] << ", " << run.bin << ": the digest is now "
            << hex(now.records[k]);
        same = same && now.records[k] == want->records[k];
    }
    if (!same) ADD_FAILURE() << "the row as it is now:\n" << row;
}

// Three models, two executables and two worker settings make twelve cases. The empty first
// argument leaves the suite name without a prefix.
INSTANTIATE_TEST_SUITE_P(, GoldenRun,
                         ::testing::Values(GoldenCase{"heart", "quelmar", nullptr},
                                           GoldenCase{"heart", "quelmar-sse3", nullptr},
                                           GoldenCase{"fels.3ds", "quelmar", nullptr},
                                           GoldenCase{"fels.3ds", "quelmar-sse3", nullptr},
                                           GoldenCase{"sphere", "quelmar", nullptr},
                                           GoldenCase{"sphere", "quelmar-sse3", nullptr},
                                           GoldenCase{"heart", "quelmar", "2"},
                                           GoldenCase{"heart", "quelmar-sse3", "2"},
                                           GoldenCase{"fels.3ds", "quelmar", "2"},
                                           GoldenCase{"fels.3ds", "quelmar-sse3", "2"},
                                           GoldenCase{"sphere", "quelmar", "2"},
                                           GoldenCase{"sphere", "quelmar-sse3", "2"}),
                         [](const ::testing::TestParamInfo<GoldenCase>& p) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and wants each to be unique. So "fels.3ds" on "quelmar-sse3"
                             // with two workers becomes fels_3ds_quelmar_sse3_workers2, and the
                             // suffix keeps it apart from the run without --workers.
                             std::string name = std::string(p.param.model) + "_" + p.param.bin;
                             if (p.param.workers) name += std::string("_workers") + p.param.workers;
                             // The cast is needed because isalnum is undefined for a negative
                             // char.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace quelmar
