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
  none,    // not decoded as a picture
  sheet,   // a sprite sheet or the general window's bitmaps
  cursor,  // a cursor: a picture, or an animated cursor whose frames are pictures
};

// The page's reading of an entry name: the last path component ("/" or "\" before it) is a
// sheet's or cursor's name, any one character, and ".bmp"/".png" or ".cur", in any case.
SkinPicture skinPictureOf(QByteArrayView entryName);

// How much of an entry the reading below needs: its first kSkinPictureHead bytes, or all of it
// for a cursor that is a RIFF file (an animated one: its frames lie anywhere in it).
inline constexpr qsizetype kSkinPictureHead = 4096;
bool skinPictureNeedsAll(SkinPicture kind, QByteArrayView head);

// The pixels the engine makes room for to decode an entry of that kind whose `bytes` (as much
// as the above says) are these (every frame of an animated cursor counted, and each of its frames
// and steps as at least a 32 x 32 picture: the player's style sheet takes that much for one; 0
// when it decodes nothing from them), or none when the bytes hold a picture that no skin has: a
// header the engine would read with values a real skin bitmap never has (a side of 0 or over
// RetroSkinLimits::pictureSide, an odd header size, bit depth or compression, a compressed bitmap
// stored top-down, a truncated header), or a kind of picture skins are not made of (JPEG, GIF,
// WebP, AVIF, JPEG XL).
std::optional<qint64> skinPicturePixels(SkinPicture kind, QByteArrayView bytes);

}  // namespace ombrix
