/*
 * Holds the start values of the panel's controls as constant data: one row per control, with its
 * label, options and keys. Rows with named options point to the lists above the table, and
 * controls with the same choices share a list. Those lists have static storage, so the pointers
 * stay valid for the whole run. A default is an index into the row's list, so reordering a list
 * changes what its rows start with.
 */
#include "data/control_table.h"

namespace quelmar {

namespace {

// Names are padded to four characters, and the window code compares with the padded spelling, such
// as "on  " or "edit". A changed name must be changed in those comparisons too.
constexpr OptionName ROTARY[] = {"y   ", "z   ", "x   ", "cust"};
constexpr OptionName ON_OFF[] = {"on  ", "off "};
// The reverse order of ON_OFF, so the same default means the opposite: index 1 is "on  " for "Z
// rdu care" but "off " for "mot. blur ".
constexpr OptionName OFF_ON[] = {"off ", "on  "};
constexpr OptionName MAPPING[] = {"p.xy", "p.xz", "p.yz", "sph."};
constexpr OptionName BUMPS[] = {"rand", "tex "};
constexpr OptionName TEXTURE[] = {"str.", "xor ", "none"};
constexpr OptionName STOP_RUN[] = {"stop", "run "};
constexpr OptionName OBJECT[] = {"file", "hrt ", "tetr"};
constexpr OptionName EDIT[] = {"off ", "vert", "face", "edge"};
constexpr OptionName COLOUR[] = {"whit", "blck"};
constexpr OptionName ONE_TO_FOUR[] = {"1   ", "2   ", "3   ", "4   "};
constexpr OptionName BEZIER[] = {"off ", "pot ", "cup ", "spoo"};
constexpr OptionName TOLERANCE[] = {"1   ", "2   ", "3   ", "4   ", "5   ", "6   ",
                                    "7   ", "8   ", "9   ", "10  ", "11  ", "12  "};
constexpr OptionName WHOLE_POS[] = {"whol", "posi"};
constexpr OptionName SPEED[] = {"idle", "full"};
constexpr OptionName PIPE[] = {"off ", "edit", "calc"};
// The default index 2 of "Lp segs cn" selects " 8  ", which agrees with the initial
// pipe_segment_count of 8 in Settings.
constexpr OptionName SEGMENTS[] = {" 2  ", " 4  ", " 8  ", " 16 "};
constexpr OptionName CURVE[] = {"Bezr", "Bspl"};
constexpr OptionName NORMALS[] = {"off ", "tri.", "vert"};
constexpr OptionName DELETE_CHUNK[] = {"off ", "del.", "calc"};
constexpr OptionName TESS[] = {"tesA", "Whol"};

// Function keys have consecutive codes, so F(3) is 0x6F + 3 = 0x72.
constexpr uint16_t F(int n) {
    return uint16_t(0x6F + n);
}  // F1 = 0x70
// Shared by many rows, as 'T' and 'I' are by a few, so a key code alone does not identify one
// control.
constexpr uint16_t K1E = 0x1E;

}  // namespace

// For a row with a list, the option count must equal the length of that list, since the pointer
// carries no length. Rows without a list still have a count; the 22 of "dr. model " matches
// entries 0 to 21 of DRAWING_MODE_NAMES. Inserting a row shifts the index of every later one, so
// CONTROL_COUNT and the parallel CONTROL_HELP must follow. With too few rows the rest would be
// zero, with null labels, and the compiler would accept it.
const ControlDefault CONTROL_DEFAULTS[CONTROL_COUNT] = {
    {"rotary    ", 4, 0, ROTARY, F(12), 0},    {"mot. blur ", 2, 1, ON_OFF, F(1), 0},
    {"zoom in   ", 2, 0, nullptr, F(3), 0x6B}, {"zoom out  ", 2, 0, nullptr, F(4), 0x6D},
    {"tex. mapp.", 4, 0, MAPPING, F(5), 0},    {"ran. light", 2, 0, nullptr, 0x09, 0},
    {"dr. model ", 22, 0, nullptr, 0x20, 0},   {"bumps     ", 2, 0, BUMPS, F(6), 0},
    {"texture   ", 3, 0, TEXTURE, F(7), 0},    {"save obj. ", 2, 0, nullptr, F(8), 0},
    {"run / stop", 2, 1, STOP_RUN, F(11), 0},  {"culling   ", 2, 1, ON_OFF, F(9), 0},
    {"do displ. ", 2, 0, nullptr, 'D', 0},     {"do triang.", 2, 0, nullptr, 'T', 0},
    {"cur object", 3, 0, OBJECT, F(2), 0},     {"rand. shd.", 255, 0, nullptr, 'U', 0},
    {"edit mesh.", 4, 0, EDIT, 'V', 0},        {"set t.area", 2, 1, ON_OFF, 'W', 0},
    {"set t. col", 2, 0, COLOUR, 'C', 0},      {"dsp factor", 4, 0, ONE_TO_FOUR, 'F', 0},
    {"bezier sr.", 4, 0, BEZIER, 'B', 0},      {"set ap tol", 12, 1, TOLERANCE, 'A', 0},
    {"b.der.edit", 2, 1, ON_OFF, 'E', 0},      {"t&d wh|pos", 2, 0, WHOLE_POS, 0, 0},
    {"speed     ", 2, 0, SPEED, 'S', 0},       {"Rm unu ver", 2, 0, nullptr, 0x13, 0},
    {"Long pipe ", 3, 0, PIPE, 'P', 0},        {"Lp segs cn", 4, 2, SEGMENTS, 'I', 0},
    {"Lp Bez/Bsp", 2, 0, CURVE, 'I', 0},       {"Lp quality", 4, 0, ONE_TO_FOUR, 'I', 0},
    {"NextM edit", 2, 1, ON_OFF, 0x16, 'H'},   {"Rm red ver", 255, 0, nullptr, 'Q', 0},
    {"Draw norm.", 3, 0, NORMALS, 'O', 0},     {"Z rdu care", 2, 1, OFF_ON, 'R', 0},
    {"Rm ins fac", 255, 0, nullptr, 'T', 0},   {"Ma Coll Ed", 2, 0, OFF_ON, K1E, 0},
    {"Srch Chunk", 2, 0, OFF_ON, K1E, 0},      {"Sm ins edg", 2, 0, nullptr, K1E, 0},
    {"Clip faces", 2, 0, nullptr, K1E, 0},     {"Invert chn", 2, 0, OFF_ON, K1E, 0},
    {"Crop front", 255, 0, nullptr, K1E, 0},   {"Del. chunk", 3, 0, DELETE_CHUNK, K1E, 0},
    {"Ray shdows", 2, 0, OFF_ON, K1E, 0},      {"Tes TIV IE", 255, 0, nullptr, K1E, 0},
    {"Mark in vr", 2, 0, OFF_ON, K1E, 0},      {"Rm TIV NIE", 255, 0, nullptr, K1E, 0},
    {"Rm dead tr", 255, 0, nullptr, K1E, 0},   {"Rm cracks ", 255, 0, nullptr, K1E, 0},
    {"Tes Wh/Tar", 2, 1, TESS, K1E, 0},        {"Show chunk", 2, 0, OFF_ON, K1E, 0},
    {"tex +     ", 255, 0, nullptr, K1E, 0},   {"tex -     ", 255, 0, nullptr, K1E, 0},
    {"fix norm V", 255, 0, nullptr, K1E, 0},   {"make serie", 255, 0, nullptr, K1E, 0},
};

}  // namespace quelmar
