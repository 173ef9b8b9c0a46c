// The X keyboard as the key code strings see it: key places, modifiers and
// the text of key symbols. No display needed.
#include <set>

#include <gtest/gtest.h>

#include "platform/gtk/GtkKeyboard.h"

// After the test library: X's macros clash with its names.
#include <X11/X.h>
#include <gdk/gdkkeysyms.h>

using namespace qv;
using namespace qv::gtk;

namespace {

// X keycodes of a pc105 keyboard (evdev codes + 8): the main block, the
// function row with Print/Scroll Lock/Pause, navigation, arrows, keypad.
std::vector<unsigned> pc105Keycodes() {
    std::vector<unsigned> keys;
    for (unsigned k = 9; k <= 91; ++k) keys.push_back(k); // Escape .. keypad '.'
    for (unsigned k : {94u, 95u, 96u}) keys.push_back(k);   // the ISO key beside left Shift, F11, F12
    for (unsigned k = 104; k <= 108; ++k) keys.push_back(k); // keypad Enter, right Control, keypad '/', Print, AltGr
    for (unsigned k = 110; k <= 119; ++k) keys.push_back(k); // Home .. Delete
    for (unsigned k : {127u, 133u, 134u, 135u}) keys.push_back(k); // Pause, both logo keys, Menu
    return keys;
}

} // namespace

TEST(KeyMap, EveryKeyOfAPc105KeyboardHasACodeOfItsOwnFromTheTable) {
    auto keys = pc105Keycodes();
    ASSERT_EQ(keys.size(), 105u);
    std::set<uint16_t> codes;
    for (unsigned keycode : keys) {
        uint16_t code = QVKeyCodeForX11Keycode(keycode);
        EXPECT_LT(code, QVUnmappedKeyCodeBase) << "X keycode " << keycode << " is not in the table";
        EXPECT_TRUE(codes.insert(code).second) << "X keycode " << keycode << " shares code " << code;
    }
}

TEST(KeyMap, KeysTakeTheCodesOfTheSamePlaces) {
    // X keycode, what the key is on a US layout, the system's code.
    struct Case {
        unsigned keycode;
        const char* key;
        uint16_t code;
    };
    const Case cases[] = {
        {9, "Escape", 53},   {36, "Return", 36},  {23, "Tab", 48},     {65, "space", 49},   {22, "BackSpace", 51},
        {27, "r", 15},       {24, "q", 12},       {38, "a", 0},        {39, "s", 1},        {40, "d", 2},
        {41, "f", 3},        {43, "h", 4},        {42, "g", 5},        {52, "z", 6},        {53, "x", 7},
        {54, "c", 8},        {55, "v", 9},        {56, "b", 11},       {25, "w", 13},       {26, "e", 14},
        {29, "y", 16},       {28, "t", 17},       {10, "1", 18},       {11, "2", 19},       {12, "3", 20},
        {13, "4", 21},       {15, "6", 22},       {14, "5", 23},       {21, "equal", 24},   {18, "9", 25},
        {16, "7", 26},       {20, "minus", 27},   {17, "8", 28},       {19, "0", 29},       {35, "]", 30},
        {32, "o", 31},       {30, "u", 32},       {34, "[", 33},       {31, "i", 34},       {33, "p", 35},
        {46, "l", 37},       {44, "j", 38},       {48, "'", 39},       {45, "k", 40},       {47, ";", 41},
        {51, "backslash", 42}, {59, ",", 43},     {61, "/", 44},       {57, "n", 45},       {58, "m", 46},
        {60, ".", 47},       {49, "`", 50},       {67, "F1", 122},     {68, "F2", 120},     {69, "F3", 99},
        {70, "F4", 118},     {71, "F5", 96},      {72, "F6", 97},      {73, "F7", 98},      {74, "F8", 100},
        {75, "F9", 101},     {76, "F10", 109},    {95, "F11", 103},    {96, "F12", 111},    {110, "Home", 115},
        {112, "Prior", 116}, {119, "Delete", 117}, {115, "End", 119},  {117, "Next", 121},  {113, "Left", 123},
        {114, "Right", 124}, {116, "Down", 125},  {111, "Up", 126},    {90, "KP_0", 82},    {87, "KP_1", 83},
        {88, "KP_2", 84},    {89, "KP_3", 85},    {83, "KP_4", 86},    {84, "KP_5", 87},    {85, "KP_6", 88},
        {79, "KP_7", 89},    {80, "KP_8", 91},    {81, "KP_9", 92},    {91, "KP_Decimal", 65}, {63, "KP_Multiply", 67},
        {86, "KP_Add", 69},  {106, "KP_Divide", 75}, {82, "KP_Subtract", 78}, {125, "KP_Equal", 81},
        {104, "KP_Enter", 76}, {77, "Num_Lock (Clear)", 71},
    };
    for (const Case& c : cases) EXPECT_EQ(QVKeyCodeForX11Keycode(c.keycode), c.code) << c.key;
}

TEST(KeyMap, KeysOutsideTheTableKeepStableCodesAboveIt) {
    std::set<uint16_t> codes;
    for (unsigned keycode : {0u, 1u, 8u, 92u, 93u, 120u, 200u, 255u, 256u, 70000u}) {
        uint16_t code = QVKeyCodeForX11Keycode(keycode);
        EXPECT_GE(code, QVUnmappedKeyCodeBase) << keycode;
        EXPECT_EQ(code, QVKeyCodeForX11Keycode(keycode)) << keycode;
        codes.insert(code);
    }
    EXPECT_EQ(codes.size(), 10u);
    // Nothing in the table lands in the range of the unmapped keys.
    for (unsigned keycode = 0; keycode < 256; ++keycode) {
        uint16_t code = QVKeyCodeForX11Keycode(keycode);
        if (code < QVUnmappedKeyCodeBase) {
            EXPECT_LT(code, 128u) << keycode;
        }
    }
}

TEST(KeyMap, ModifierStatesGiveTheFourFlagsAndNothingForLocks) {
    struct Case {
        unsigned state;
        uint32_t flags;
    };
    const Case cases[] = {
        {0, 0},
        {ShiftMask, QVShiftKeyMask},
        {ControlMask, QVControlKeyMask},
        {Mod1Mask, QVAlternateKeyMask},
        {Mod4Mask, QVCommandKeyMask},
        {ControlMask | Mod1Mask, QVControlKeyMask | QVAlternateKeyMask},
        {ShiftMask | ControlMask | Mod1Mask | Mod4Mask,
         QVShiftKeyMask | QVControlKeyMask | QVAlternateKeyMask | QVCommandKeyMask},
        // Caps Lock, Num Lock, Mod3, AltGr (Mod5), buttons and the XKB group bits are no modifiers here.
        {LockMask | Mod2Mask | Mod3Mask | Mod5Mask | Button1Mask | (1u << 13) | (1u << 14), 0},
        {LockMask | Mod2Mask | ControlMask, QVControlKeyMask},
    };
    for (const Case& c : cases) EXPECT_EQ(QVModifierFlagsForX11State(c.state), c.flags) << "state 0x" << std::hex << c.state;
}

TEST(KeyMap, KeySymbolsGiveTheTextTheKeyCodeStringsRead) {
    struct Case {
        unsigned keysym;
        std::string text;
    };
    const Case cases[] = {
        {GDK_KEY_q, "q"},
        {GDK_KEY_Q, "Q"},
        {GDK_KEY_exclam, "!"},
        {GDK_KEY_space, " "},
        {GDK_KEY_minus, "-"},
        {GDK_KEY_KP_5, "5"},
        {GDK_KEY_eacute, "\xc3\xa9"},
        {GDK_KEY_Return, "\r"},
        {GDK_KEY_KP_Enter, "\r"},
        {GDK_KEY_Tab, "\t"},
        {GDK_KEY_ISO_Left_Tab, "\t"},
        {GDK_KEY_Escape, "\x1b"},
        {GDK_KEY_BackSpace, "\x7f"},
        {GDK_KEY_Delete, "\x7f"},
        {GDK_KEY_F5, ""},
        {GDK_KEY_Left, ""},
        {GDK_KEY_Home, ""},
        {GDK_KEY_KP_Home, ""},
        {GDK_KEY_Shift_L, ""},
        {GDK_KEY_VoidSymbol, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(QVCharactersForKeysym(c.keysym), c.text) << "keysym 0x" << std::hex << c.keysym;
}
