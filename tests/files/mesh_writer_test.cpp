/*
 * Tests the number formatter, the ASCII and chunk writers and the finite check, first against
 * exact text and bytes, then by reading the output back. Digit output is compared with a slower
 * reference loop, and small meshes with hand-written files. One larger random mesh then goes
 * through both of the program's own loaders. The last fixture saves a mesh to a scratch directory
 * and lets installed command line tools count its vertices and faces, so an error shared by writer
 * and loader can still show up.
 */
#include "files/mesh_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "files/mesh_loader.h"
#include "../platform/scratch_dir.h"
#include "../support/run_program.h"

namespace quelmar {
namespace {

// The length comes from size, not from a terminator, so zero bytes are kept and whatever data
// holds beyond size is left out.
std::string text_of(const FileBytes& b) {
    return std::string(reinterpret_cast<const char*>(b.data.data()), b.size);
}

// Builds the value byte by byte, lowest first, so neither the host's byte order nor the alignment
// of the offset matters. Each byte is widened before its shift, because a plain int could not hold
// a high byte shifted by 24. The offset is not checked: four bytes must exist from there on.
uint32_t u32_at(const FileBytes& b, size_t at) {
    const uint8_t* p = b.data.data() + at;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t u16_at(const FileBytes& b, size_t at) {
    const uint8_t* p = b.data.data() + at;
    return uint16_t(p[0] | (p[1] << 8));
}

// The stated digit loop, in extended precision, for values whose integer
// part fits 64 bits.
std::string reference_digits(float value) {
    // The sign is dropped here, since the result is compared with format_coordinate_digits, which
    // yields the digits of the magnitude alone.
    long double a = std::fabs(static_cast<long double>(value));
    const long double whole = std::truncl(a);
    std::string out = std::to_string(static_cast<unsigned long long>(whole)) + ".";
    long double fraction = a - whole;
    // Digits are cut off, not rounded, and the loop stops once nothing is left. The check comes
    // after the digit is written, so at least one follows the point: 2 gives "2.0". For 0.25 the
    // digits are 2 with 0.5 left, then 5 with nothing left, hence "0.25".
    for (int k = 0; k < 6; ++k) {
        fraction *= 10;
        const long double digit = std::truncl(fraction);
        out += char('0' + int(digit));
        fraction -= digit;
        if (fraction == 0) break;
    }
    return out;
}

struct NumberCase {
    const char* name;
    float value;
    const char* text;
};

TEST(CoordinateFormat, WritesTheStatedDigits) {
    // A short result needs a remainder of exactly zero. 0.5 ends after one digit, while 1.1f is
    // stored as about 1.10000002 and so fills six places with "1.100000". The integer part is
    // written in full even where it has 39 digits, and negative zero loses its sign.
    const NumberCase cases[] = {
        {"Two", 2.0f, "2.0"},
        {"Half", 0.5f, "0.5"},
        {"Third", 1.0f / 3.0f, "0.333333"},
        {"NegativeQuarter", -0.25f, "-0.25"},
        {"Twelve", 12.0f, "12.0"},
        {"OnePointOne", 1.1f, "1.100000"},  // stored slightly above 1.1
        {"Zero", 0.0f, "0.0"},
        {"NegativeZero", -0.0f, "0.0"},
        {"Truncated", 123456.789f, "123456.789062"},  // 123456.7890625
        {"PastThirtyTwoBits", 1.0e10f, "10000000000.0"},
        {"PastSixtyFourBits", 3.0e38f, "300000000549775575777803994281145270272.0"},
        {"Largest", std::numeric_limits<float>::max(),
         "340282346638528859811704183484516925440.0"},
        {"BelowOneMillionth", 1.0e-6f, "0.000000"},  // 9.99999997e-7
        {"OneMillionthAndAHalf", 1.5e-6f, "0.000001"},
        {"Tiny", 1.0e-30f, "0.000000"},
        {"Denormal", std::numeric_limits<float>::denorm_min(), "0.000000"},
        {"NegativeLarge", -65536.125f, "-65536.125"},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(format_coordinate(c.value), c.text) << c.name;
}

TEST(CoordinateFormat, MatchesTheExtendedPrecisionLoop) {
    // Random bit patterns over every exponent whose integer part fits 64
    // bits, and random screen-sized values.
    std::mt19937 rng(7);
    for (int n = 0; n < 200000; ++n) {
        float v;
        if (n % 2) {
            // The biased exponent runs from 1 to 189, and 189 - 127 = 62, so the values stay below
            // 2^63 and fit the 64-bit cast in reference_digits. Exponent 0, which means zero and
            // denormals, is left to the fixed cases above. The sign bit stays clear; negative
            // input comes from the other branch.
            const uint32_t exponent = 1 + rng() % (127 + 62);
            v = std::bit_cast<float>(uint32_t((exponent << 23) | (uint32_t(rng()) & 0x7FFFFFu)));
        } else {
            v = std::uniform_real_distribution<float>(-3000.0f, 3000.0f)(rng);
        }
        char text[MAX_COORDINATE_CHARS + 1];
        // The string is built from the returned length, so the test does not rely on a terminating
        // zero in the buffer.
        const std::string got(text, format_coordinate_digits(v, text));
        // The assertion stops at the first mismatch instead of repeating it for thousands of
        // values, and hexfloat prints the exact float so the case can be reproduced.
        ASSERT_EQ(got, reference_digits(v)) << std::hexfloat << v;
    }
}

TEST(CoordinateFormat, UnsignedHasNoLeadingZeros) {
    char text[16];
    // Zero is the edge case: stripping leading zeros must still leave one digit. The next value is
    // the largest 32-bit number, ten digits long.
    EXPECT_EQ(std::string(text, format_unsigned(0, text)), "0");
    EXPECT_EQ(std::string(text, format_unsigned(4294967295u, text)), "4294967295");
}

// The coordinates mix minus signs, a negative zero and a fraction that needs six digits, so one
// small mesh exercises the sign column and both lengths of fraction.
const std::vector<Vec3> TRIANGLE = {{-1.5f, 0.25f, 12.0f}, {2.0f, -0.0f, 1.1f}, {0.5f, 3.0f, -7.0f}};
const std::vector<Face> ONE_FACE = {{0, 1, 2}};

TEST(ObjectAsc, FollowsTheLineTemplates) {
    const FileBytes b = object_asc_bytes(TRIANGLE, ONE_FACE);
    ASSERT_TRUE(b.ok);
    // After each axis label comes one blank and then a sign column holding either a minus or a
    // second blank: "X: -1.5" but "X:  2.0". Negative zero takes the blank. The uneven spacing in
    // the face line is part of the expected text and must not be tidied.
    EXPECT_EQ(text_of(b),
              "Ambient light color: Red=0.3 Green=0.3 Blue=0.3\r\n"
              "Named Object: \"Object01\"\r\n"
              "Tri-mesh, Vertices:  3 Faces:  1 \r\n"
              "Vertex list: \r\n"
              "Vertex  0:  X: -1.5 Y:  0.25 Z:  12.0\r\n"
              "Vertex  1:  X:  2.0 Y:  0.0 Z:  1.100000\r\n"
              "Vertex  2:  X:  0.5 Y:  3.0 Z: -7.0\r\n"
              "Face list: \r\n"
              "Face 0:    A: 0  B:  1 C: 2  AB:1 BC:1 CA:1  \r\n"
              "Material:\"r0g0b255a255\"\r\n");
}

TEST(ObjectAsc, LongMeshesKeepEveryLine) {
    // Enough lines to make the text grow many times over.
    std::vector<Vec3> p;
    std::vector<Face> f;
    for (uint32_t i = 0; i < 20000; ++i) p.push_back({-3.0e38f, float(i), 1.0f / 3.0f});
    // The bound is written as j + 2 so that the last corner stays in range: j ends at 19997, which
    // makes 19998 faces.
    for (uint32_t j = 0; j + 2 < 20000; ++j) f.push_back({j, j + 1, j + 2});
    const FileBytes b = object_asc_bytes(p, f);
    ASSERT_TRUE(b.ok);
    const std::string t = text_of(b);
    EXPECT_NE(t.find("Vertex  19999:  X: -300000000549775575777803994281145270272.0 Y:  19999.0 "
                     "Z:  0.333333\r\n"),
              std::string::npos);
    EXPECT_TRUE(t.ends_with("Face 19997:    A: 19997  B:  19998 C: 19999  AB:1 BC:1 CA:1  \r\n"
                            "Material:\"r0g0b255a255\"\r\n"));
    size_t lines = 0;
    for (char c : t) lines += c == '\n';
    // Five heading lines, one line per vertex and two per face, the face itself and its material:
    // 5 + 20000 + 39996 = 60001.
    EXPECT_EQ(lines, 5u + 20000u + 2u * 19998u);
}

TEST(Object3ds, OneFaceMakesNinetyThreeBytes) {
    const FileBytes b = object_3ds_bytes(TRIANGLE, ONE_FACE);
    ASSERT_TRUE(b.ok);
    // A chunk's length covers its own 6-byte header and everything nested in it. Three positions
    // take 6 + 2 + 36 = 44 bytes, one face 6 + 2 + 8 = 16, and the flag chunk 8. The mesh chunk is
    // 6 + 44 + 16 + 8 = 74, its parent adds a header and a one-byte name for 81, and two more
    // headers give 87 and 93.
    ASSERT_EQ(b.size, 93u);
    const struct {
        size_t at;
        uint16_t id;
        uint32_t length;
    } chunks[] = {
        {0, 0x4D4D, 93}, {6, 0x3D3D, 87}, {12, 0x4000, 81}, {19, 0x4100, 74},
        {25, 0x4110, 44}, {69, 0x4120, 16}, {85, 0x4111, 8},
    };
    for (const auto& c : chunks) {
        EXPECT_EQ(u16_at(b, c.at), c.id) << c.at;
        EXPECT_EQ(u32_at(b, c.at + 2), c.length) << c.at;
    }
    EXPECT_EQ(b.data[18], 0u);        // empty name
    EXPECT_EQ(u16_at(b, 31), 3u);     // V
    EXPECT_EQ(u16_at(b, 75), 1u);     // F
    EXPECT_EQ(u16_at(b, 91), 0u);     // no point flags
    float x0;
    // Offset 33 is not aligned for a float, so the bytes are copied out instead of being read
    // through a cast pointer.
    std::memcpy(&x0, b.data.data() + 33, 4);
    EXPECT_EQ(x0, -1.5f);
    const uint16_t record[4] = {u16_at(b, 77), u16_at(b, 79), u16_at(b, 81), u16_at(b, 83)};
    EXPECT_EQ(record[0], 0u);
    EXPECT_EQ(record[1], 1u);
    EXPECT_EQ(record[2], 2u);
    EXPECT_EQ(record[3], 0u);  // flags
}

TEST(Object3ds, RefusesCountsBeyondSixteenBits) {
    // The count alone decides: the single face uses only vertices 0 to 2, yet 65536 positions are
    // refused because a 16-bit count ends at 65535. The face count is tested the same way below,
    // with just three vertices.
    std::vector<Vec3> p(65536, Vec3{0, 0, 0});
    EXPECT_FALSE(object_3ds_bytes(p, ONE_FACE).ok);
    p.resize(65535);
    EXPECT_TRUE(object_3ds_bytes(p, ONE_FACE).ok);
    std::vector<Face> f(65536, Face{0, 1, 2});
    EXPECT_FALSE(object_3ds_bytes(TRIANGLE, f).ok);
}

TEST(ChunkNumbers, LittleEndianWithoutHeader) {
    const std::vector<uint16_t> ids = {1, 2, 0x1234, 65535};
    const FileBytes b = chunk_numbers_bytes(ids);
    // Four numbers at two bytes each leave no room for a count or an id in front.
    ASSERT_EQ(b.size, 8u);
    const uint8_t expected[8] = {1, 0, 2, 0, 0x34, 0x12, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(b.data.data(), expected, 8), 0);
}

TEST(NonFinite, FindsTheFirstBadPosition) {
    std::vector<Vec3> p = TRIANGLE;
    // With nothing to find, the result is the number of positions, so callers must compare it with
    // the size before using it as an index.
    EXPECT_EQ(first_non_finite(p), 3u);
    p[2].y = std::numeric_limits<float>::infinity();
    // Vertices 1 and 2 are now both bad, in different coordinates and of different kinds. The
    // result is the lower vertex index, not a coordinate index.
    p[1].z = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(first_non_finite(p), 1u);
}

// A mesh of distinct screen-like positions, negative ones among them.
void random_mesh(uint32_t v, uint32_t f, std::vector<Vec3>& p, std::vector<Face>& faces) {
    // Seeding from the vertex count makes the mesh the same on each run with the same arguments.
    // Corners are drawn independently, so a face can name a vertex twice. The vertex count must
    // not be zero when faces are asked for, as it is the divisor below.
    std::mt19937 rng(v);
    std::uniform_real_distribution<float> u(-900.0f, 900.0f);
    p.clear();
    faces.clear();
    for (uint32_t i = 0; i < v; ++i) p.push_back({u(rng), u(rng), u(rng) * 0.01f});
    for (uint32_t j = 0; j < f; ++j)
        faces.push_back({uint32_t(rng() % v), uint32_t(rng() % v), uint32_t(rng() % v)});
}

TEST(RoundTrip, BothLoadersReadTheSavedMesh) {
    std::vector<Vec3> p;
    std::vector<Face> f;
    random_mesh(3000, 5000, p, f);
    // Negative zero equals zero in a float comparison, so only the byte comparison below can tell
    // whether its sign survived.
    p[0] = {-0.0f, 0.0f, -0.25f};

    const FileBytes chunk = object_3ds_bytes(p, f);
    MeshCounts counts;
    // Counting comes first because the caller allocates the arrays that the reader then fills; the
    // same two steps are used for the ASCII text.
    ASSERT_TRUE(count_chunk_mesh({chunk.data.data(), chunk.size}, counts));
    EXPECT_EQ(counts.vertices, p.size());
    EXPECT_EQ(counts.faces, f.size());
    std::vector<Vec3> pv(counts.vertices);
    std::vector<Face> pf(counts.faces);
    MeshCounts read;
    ASSERT_TRUE(read_chunk_mesh({chunk.data.data(), chunk.size}, pv.data(), pf.data(), read));
    EXPECT_EQ(std::memcmp(pv.data(), p.data(), 12 * p.size()), 0);  // bit for bit
    EXPECT_EQ(pf, f);

    const FileBytes asc = object_asc_bytes(p, f);
    MeshCounts ac;
    ASSERT_TRUE(count_ascii_mesh({asc.data.data(), asc.size}, ac));
    ASSERT_EQ(ac.vertices, p.size());
    ASSERT_EQ(ac.faces, f.size());
    std::vector<Vec3> av(ac.vertices);
    std::vector<Face> af(ac.faces);
    ASSERT_TRUE(read_ascii_mesh({asc.data.data(), asc.size}, ac, av.data(), af.data()));
    EXPECT_EQ(af, f);
    for (size_t i = 0; i < p.size(); ++i) {
        // Six digits, truncated: the text is below the value by less than
        // 1e-6, and the reader rounds it to a float.
        const float tol[3] = {1e-6f + std::abs(p[i].x) * 1.2e-7f, 1e-6f + std::abs(p[i].y) * 1.2e-7f,
                              1e-6f + std::abs(p[i].z) * 1.2e-7f};
        // At a coordinate of 900 the tolerance is about 1e-6 + 1.08e-4, where neighbouring floats
        // are about 6.1e-5 apart.
        ASSERT_NEAR(av[i].x, p[i].x, tol[0]) << i;
        ASSERT_NEAR(av[i].y, p[i].y, tol[1]) << i;
        ASSERT_NEAR(av[i].z, p[i].z, tol[2]) << i;
    }
}

// --- Independent readers ----------------------------------------------------

struct ReaderCounts {
    long vertices = -1;
    long faces = -1;
};

// Returns the first capture group of the first match, so the pattern must contain one. A missing
// label gives -1, which cannot equal a real count and therefore fails the comparison.
long number_after(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) return -1;
    return std::stol(m[1]);
}

class IndependentReaders : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        // The positions are kept, but the random faces only set the count and are overwritten. The
        // strip reaches from vertex 0 to 1497 + 2 = 1499, so each of the 1500 vertices is used by
        // some face.
        random_mesh(1500, 2500, p_, f_);
        // Distinct faces that no reader merges or drops: a strip.
        for (uint32_t j = 0; j < f_.size(); ++j) f_[j] = {j % 1498, j % 1498 + 1, j % 1498 + 2};
        const FileBytes b = object_3ds_bytes(p_, f_);
        ASSERT_TRUE(b.ok);
        file_ = dir_.file("object.3ds");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a tool opens the file.
        std::ofstream(file_, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data.data()), std::streamsize(b.size));
    }
    ScratchDir dir_;
    std::vector<Vec3> p_;
    std::vector<Face> f_;
    std::string file_;
};

TEST_F(IndependentReaders, AssimpReadsTheSameCounts) {
    const char* tool = "/usr/bin/assimp";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "assimp-utils is not installed";
    // A raw import keeps three corners per face; the default one joins them
    // back into the vertices of the file.
    const ProgramResult raw = run_program(tool, {"info", file_, "-r"}, dir_.path().string());
    ASSERT_EQ(raw.status, 0) << raw.out << raw.err;
    EXPECT_EQ(number_after(raw.out, R"(Faces:\s+(\d+))"), long(f_.size()));
    // Without joining, 2500 faces give 7500 vertices; the second run must come back to 1500 with
    // the face count unchanged.
    EXPECT_EQ(number_after(raw.out, R"(Vertices:\s+(\d+))"), long(3 * f_.size()));
    const ProgramResult joined = run_program(tool, {"info", file_}, dir_.path().string());
    ASSERT_EQ(joined.status, 0) << joined.out << joined.err;
    EXPECT_EQ(number_after(joined.out, R"(Vertices:\s+(\d+))"), long(p_.size()));
    EXPECT_EQ(number_after(joined.out, R"(Faces:\s+(\d+))"), long(f_.size()));
}

TEST_F(IndependentReaders, Lib3dsReadsTheSameCounts) {
    const char* tool = "/usr/bin/3dsdump";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "lib3ds-dev (3dsdump) is not installed";
    const ProgramResult r = run_program(tool, {file_}, dir_.path().string());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(number_after(r.out, R"(vertices=(\d+))"), long(p_.size()));
    EXPECT_EQ(number_after(r.out, R"(faces=(\d+))"), long(f_.size()));
    // The trailing chunk is read as part of the mesh, not as something
    // unknown.
    EXPECT_NE(r.out.find("(0x4111) size=8"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace quelmar
