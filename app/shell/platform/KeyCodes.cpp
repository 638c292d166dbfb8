#include "shell/platform/KeyCodes.h"

#include <array>

namespace ombrix {
namespace {

struct KeyPair {
  quint32 virtualKey;
  quint32 evdev;
};

// Frozen: the left column is stored in user settings. Modifier keys are left out; they are never
// the key of a shortcut.
constexpr std::array kKeys{
    // Letters.
    KeyPair{0x00, 30},  // A
    KeyPair{0x01, 31},  // S
    KeyPair{0x02, 32},  // D
    KeyPair{0x03, 33},  // F
    KeyPair{0x04, 35},  // H
    KeyPair{0x05, 34},  // G
    KeyPair{0x06, 44},  // Z
    KeyPair{0x07, 45},  // X
    KeyPair{0x08, 46},  // C
    KeyPair{0x09, 47},  // V
    KeyPair{0x0B, 48},  // B
    KeyPair{0x0C, 16},  // Q
    KeyPair{0x0D, 17},  // W
    KeyPair{0x0E, 18},  // E
    KeyPair{0x0F, 19},  // R
    KeyPair{0x10, 21},  // Y
    KeyPair{0x11, 20},  // T
    KeyPair{0x1F, 24},  // O
    KeyPair{0x20, 22},  // U
    KeyPair{0x22, 23},  // I
    KeyPair{0x23, 25},  // P
    KeyPair{0x25, 38},  // L
    KeyPair{0x26, 36},  // J
    KeyPair{0x28, 37},  // K
    KeyPair{0x2D, 49},  // N
    KeyPair{0x2E, 50},  // M
    // Digits and punctuation.
    KeyPair{0x12, 2},   // 1
    KeyPair{0x13, 3},   // 2
    KeyPair{0x14, 4},   // 3
    KeyPair{0x15, 5},   // 4
    KeyPair{0x16, 7},   // 6
    KeyPair{0x17, 6},   // 5
    KeyPair{0x18, 13},  // =
    KeyPair{0x19, 10},  // 9
    KeyPair{0x1A, 8},   // 7
    KeyPair{0x1B, 12},  // -
    KeyPair{0x1C, 9},   // 8
    KeyPair{0x1D, 11},  // 0
    KeyPair{0x1E, 27},  // ]
    KeyPair{0x21, 26},  // [
    KeyPair{0x27, 40},  // '
    KeyPair{0x29, 39},  // ;
    KeyPair{0x2A, 43},  // backslash
    KeyPair{0x2B, 51},  // ,
    KeyPair{0x2C, 53},  // /
    KeyPair{0x2F, 52},  // .
    KeyPair{0x32, 41},  // `
    KeyPair{0x0A, 86},  // the extra key beside left shift on ISO keyboards
    // Editing and navigation.
    KeyPair{0x24, 28},   // Return
    KeyPair{0x30, 15},   // Tab
    KeyPair{0x31, 57},   // Space
    KeyPair{0x33, 14},   // Backspace
    KeyPair{0x35, 1},    // Escape
    KeyPair{0x72, 110},  // Help, at the place of Insert
    KeyPair{0x73, 102},  // Home
    KeyPair{0x74, 104},  // Page Up
    KeyPair{0x75, 111},  // Delete
    KeyPair{0x77, 107},  // End
    KeyPair{0x79, 109},  // Page Down
    KeyPair{0x7B, 105},  // Left
    KeyPair{0x7C, 106},  // Right
    KeyPair{0x7D, 108},  // Down
    KeyPair{0x7E, 103},  // Up
    // Function keys.
    KeyPair{0x7A, 59},   // F1
    KeyPair{0x78, 60},   // F2
    KeyPair{0x63, 61},   // F3
    KeyPair{0x76, 62},   // F4
    KeyPair{0x60, 63},   // F5
    KeyPair{0x61, 64},   // F6
    KeyPair{0x62, 65},   // F7
    KeyPair{0x64, 66},   // F8
    KeyPair{0x65, 67},   // F9
    KeyPair{0x6D, 68},   // F10
    KeyPair{0x67, 87},   // F11
    KeyPair{0x6F, 88},   // F12
    KeyPair{0x69, 183},  // F13
    KeyPair{0x6B, 184},  // F14
    KeyPair{0x71, 185},  // F15
    KeyPair{0x6A, 186},  // F16
    KeyPair{0x40, 187},  // F17
    KeyPair{0x4F, 188},  // F18
    KeyPair{0x50, 189},  // F19
    KeyPair{0x5A, 190},  // F20
    // Keypad.
    KeyPair{0x41, 83},   // .
    KeyPair{0x43, 55},   // *
    KeyPair{0x45, 78},   // +
    KeyPair{0x47, 69},   // Clear, at the place of Num Lock
    KeyPair{0x4B, 98},   // /
    KeyPair{0x4C, 96},   // Enter
    KeyPair{0x4E, 74},   // -
    KeyPair{0x51, 117},  // =
    KeyPair{0x52, 82},   // 0
    KeyPair{0x53, 79},   // 1
    KeyPair{0x54, 80},   // 2
    KeyPair{0x55, 81},   // 3
    KeyPair{0x56, 75},   // 4
    KeyPair{0x57, 76},   // 5
    KeyPair{0x58, 77},   // 6
    KeyPair{0x59, 71},   // 7
    KeyPair{0x5B, 72},   // 8
    KeyPair{0x5C, 73},   // 9
    KeyPair{0x5F, 121},  // , (Japanese keypad)
    // Media and Japanese keys.
    KeyPair{0x48, 115},  // Volume Up
    KeyPair{0x49, 114},  // Volume Down
    KeyPair{0x4A, 113},  // Mute
    KeyPair{0x5D, 124},  // Yen
    KeyPair{0x5E, 89},   // Ro (underscore)
    KeyPair{0x66, 123},  // Eisu
    KeyPair{0x68, 122},  // Kana
};

}  // namespace

std::optional<quint32> evdevFromVirtualKey(quint32 virtualKey) {
  for (const KeyPair& pair : kKeys) {
    if (pair.virtualKey == virtualKey) {
      return pair.evdev;
    }
  }
  return std::nullopt;
}

std::optional<quint32> virtualKeyFromEvdev(quint32 evdevCode) {
  for (const KeyPair& pair : kKeys) {
    if (pair.evdev == evdevCode) {
      return pair.virtualKey;
    }
  }
  return std::nullopt;
}

}  // namespace ombrix
