/*
 * Expands a single macro list twice: first into a named string constant for each entry, then into
 * an array of those same constants in list order. An entry added to or removed from the list
 * therefore changes both together, and the array can be walked to check names that views use one
 * at a time. The constants must come first, because the array's elements refer to them by
 * identifier. Nothing here looks for a drawing: a name without one still compiles, and shows up at
 * run time as a null icon and a warning from Symbol::icon.
 */
#pragma once

// The one list of symbol names the views draw. Views name a symbol through these constants
// (`SymbolName::playFill`); every entry must have a drawing in resources/symbols.qrc, which the
// views test checks for the whole list.

#include <QLatin1StringView>

#include <array>

// X(identifier, "symbol.name")
#define OMBRIX_SYMBOL_NAMES(X)                                          \
  X(alarm, "alarm")                                                     \
  X(arrowDownCircle, "arrow.down.circle")                               \
  X(arrowTriangleMerge, "arrow.triangle.merge")                         \
  X(backwardFill, "backward.fill")                                      \
  X(booksVertical, "books.vertical")                                    \
  X(cableConnector, "cable.connector")                                  \
  X(chevronLeft, "chevron.left")                                        \
  X(chevronRight, "chevron.right")                                      \
  X(clockBadgeExclamationmark, "clock.badge.exclamationmark")           \
  X(dotRadiowavesForward, "dot.radiowaves.forward")                     \
  X(dotRadiowavesLeftAndRight, "dot.radiowaves.left.and.right")         \
  X(exclamationmarkCircle, "exclamationmark.circle")                    \
  X(exclamationmarkTriangleFill, "exclamationmark.triangle.fill")       \
  X(externaldriveBadgeQuestionmark, "externaldrive.badge.questionmark") \
  X(folder, "folder")                                                   \
  X(forwardFill, "forward.fill")                                        \
  X(gearshape, "gearshape")                                             \
  X(guitars, "guitars")                                                 \
  X(hifispeaker, "hifispeaker")                                         \
  X(hifispeaker2, "hifispeaker.2")                                      \
  X(hifispeaker2Fill, "hifispeaker.2.fill")                             \
  X(hifispeakerAndHomepod, "hifispeaker.and.homepod")                   \
  X(infoCircle, "info.circle")                                          \
  X(keyboard, "keyboard")                                               \
  X(listBullet, "list.bullet")                                          \
  X(lockShield, "lock.shield")                                          \
  X(magnifyingglass, "magnifyingglass")                                 \
  X(minusCircle, "minus.circle")                                        \
  X(moonZzz, "moon.zzz")                                                \
  X(moonZzzFill, "moon.zzz.fill")                                       \
  X(musicMic, "music.mic")                                              \
  X(musicNote, "music.note")                                            \
  X(musicNoteList, "music.note.list")                                   \
  X(network, "network")                                                 \
  X(paintpalette, "paintpalette")                                       \
  X(pause, "pause")                                                     \
  X(pauseFill, "pause.fill")                                            \
  X(playFill, "play.fill")                                              \
  X(plus, "plus")                                                       \
  X(repeat, "repeat")                                                   \
  X(repeat1, "repeat.1")                                                \
  X(scope, "scope")                                                     \
  X(shuffle, "shuffle")                                                 \
  X(speakerFill, "speaker.fill")                                        \
  X(speakerSlash, "speaker.slash")                                      \
  X(speakerSlashFill, "speaker.slash.fill")                             \
  X(speakerWave1, "speaker.wave.1")                                     \
  X(speakerWave2, "speaker.wave.2")                                     \
  X(speakerWave2Fill, "speaker.wave.2.fill")                            \
  X(squareAndArrowDown, "square.and.arrow.down")                        \
  X(squareGrid2x2, "square.grid.2x2")                                   \
  X(squareStack, "square.stack")                                        \
  X(star, "star")                                                       \
  X(starFill, "star.fill")                                              \
  X(trash, "trash")                                                     \
  X(tray, "tray")                                                       \
  X(tv, "tv")                                                           \
  X(waveform, "waveform")                                               \
  X(wifi, "wifi")                                                       \
  X(wrenchAndScrewdriver, "wrench.and.screwdriver")                     \
  X(xmarkCircleFill, "xmark.circle.fill")

namespace SymbolName {

// Turns one entry into a constant: X(playFill, "play.fill") becomes a QLatin1StringView called
// playFill that holds play.fill. The identifier is given separately because a C++ name cannot
// contain the dots of the symbol name. The view points at the string literal, which lives as long
// as the program, so it owns nothing and needs no set-up at start. Being inline, each constant is
// one object however many sources include this header. It converts to QString where Symbol::icon
// or Symbol::exists takes one.
#define OMBRIX_SYMBOL_CONSTANT(id, text) inline constexpr QLatin1StringView id{text};
// Each identifier is declared in this namespace, so listing one twice is a redefinition and fails
// to compile, and so would an entry called all, the array's own name. Two identifiers with the
// same text do compile, and the array then holds that text twice. The text must be lower-case
// letters and digits in words joined by single dots, as square.grid.2x2 is; Symbol::exists turns
// down any other form before it looks for a file.
OMBRIX_SYMBOL_NAMES(OMBRIX_SYMBOL_CONSTANT)
#undef OMBRIX_SYMBOL_CONSTANT

#define OMBRIX_SYMBOL_ENTRY(id, text) id,
inline constexpr std::array all{OMBRIX_SYMBOL_NAMES(OMBRIX_SYMBOL_ENTRY)};
#undef OMBRIX_SYMBOL_ENTRY

}  // namespace SymbolName
