#pragma once

// The pictures the Retro page decodes from a skin, and what decoding them takes. The page's
// player looks its files up by name: the sprite sheets (main, pledit, gen ... as ".bmp" or
// ".png") and the cursors (".cur", read as an animated cursor when the file is a RIFF file, one
// picture a frame). The web engine then picks its decoder by the bytes, whatever the name says,
// and makes room for every pixel the picture's header declares before it decodes a row: a
// 1 KB bitmap can ask for a gigabyte. So the check reads each such header as the engine will.

#include <QByteArrayView>

#include <optional>

namespace ombrix {

// What an entry of a skin archive is to the page.
enum class SkinPicture {
  none,    // nothing the page reads
  sheet,   // a sprite sheet or the general window's bitmaps
  cursor,  // a cursor: a picture, or an animated cursor whose frames are pictures
  text,    // the playlist's or the visualiser's colours, or the window's shape, read as text
};

// What the page is handed an entry as: its kind, and the name the page looks for ("PLEDIT",
// "NORMAL", "VISCOLOR"), which the archive written for the page files it under.
struct SkinFile {
  SkinPicture kind = SkinPicture::none;
  QByteArrayView base;
  QByteArrayView extension;  // as the page's lookup names it: "bmp" or "png", "cur", "txt"
};

// An entry name the page reads exactly as written: shortest-form UTF-8 without control bytes or
// backslashes, of segments (between "/") none of which is empty, "." or "..", a folder's name
// ending in "/" aside. The check reads the others as no file the page needs, and leaves them out
// of what the page is handed.
bool skinEntryNameIsPlain(QByteArrayView rawName);

// The page's files by a plain entry name's last segment: a sheet's or cursor's name, any one
// character, and ".bmp"/".png" or ".cur"; or the colours' or shape's name, any one character and
// ".txt"; in any case.
SkinFile skinFileOf(QByteArrayView entryName);

// Whether `head`, the first bytes of an entry of that kind, is what a skin has there: a bitmap
// ("BM") or a PNG file for a sheet; an icon or cursor file, or a RIFF file (an animated cursor)
// for a cursor. Anything else is refused, whatever the engine would make of it.
bool skinPictureAllowed(SkinPicture kind, QByteArrayView head);

// The extension of the name a sheet, cursor or text entry is handed to the page under: "png" for
// a PNG sheet, "bmp" for a bitmap, as the file says.
QByteArrayView skinPageExtension(SkinPicture kind, QByteArrayView head);

// How much of an entry the reading below needs: its first kSkinPictureHead bytes, or all of it
// for a cursor that is a RIFF file (an animated one: its frames lie anywhere in it).
inline constexpr qsizetype kSkinPictureHead = 4096;
bool skinPictureNeedsAll(SkinPicture kind, QByteArrayView head);

// The pixels the engine makes room for to decode an entry of that kind whose `bytes` (as much
// as the above says) are these (every frame of an animated cursor counted, and each of its frames
// and steps as at least a 32 x 32 picture: the player's style sheet takes that much for one; 0
// when it decodes nothing from them; more than RetroSkinLimits::picturePixels for a side over
// RetroSkinLimits::pictureSide), or none when the bytes hold a picture that no skin has: a header
// the engine would read with values a real skin bitmap never has (a side of 0, an odd header
// size, bit depth or compression, a compressed bitmap stored top-down, a truncated header), or a
// kind of picture skins are not made of (JPEG, GIF, WebP, AVIF, JPEG XL, an OS/2 bitmap array).
std::optional<qint64> skinPicturePixels(SkinPicture kind, QByteArrayView bytes);

}  // namespace ombrix
