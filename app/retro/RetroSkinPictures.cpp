#include "retro/RetroSkinPictures.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "retro/RetroSkinStore.h"

namespace ombrix {

namespace {

// The names the page's player looks for (its sprite sheets and the general window's two
// bitmaps, then its cursors), as the pinned player package has them.
constexpr std::array<const char*, 17> kSheets = {
    "BALANCE", "CBUTTONS", "EQ_EX",   "EQMAIN",   "GEN",      "GENEX",
    "MAIN",    "MONOSTER", "NUMBERS", "NUMS_EX",  "PLAYPAUS", "PLEDIT",
    "POSBAR",  "SHUFREP",  "TEXT",    "TITLEBAR", "VOLUME"};
constexpr std::array<const char*, 24> kCursors = {
    "CLOSE",   "EQCLOSE", "EQNORMAL", "EQSLID",   "EQTITLE", "MAINMENU", "MMENU",    "MIN",
    "NORMAL",  "PCLOSE",  "PNORMAL",  "POSBAR",   "PSIZE",   "PTBAR",    "PVSCROLL", "PWINBUT",
    "PWSNORM", "PWSSIZE", "SONGNAME", "TITLEBAR", "VOLBAL",  "WINBUT",   "WSNORMAL", "WSPOSBAR"};
// The text files it reads: the playlist's and the visualiser's colours, the window's shape.
constexpr std::array<const char*, 3> kTexts = {"PLEDIT", "VISCOLOR", "REGION"};

char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameLetters(QByteArrayView a, QByteArrayView b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return asciiUpper(x) == asciiUpper(y);
         });
}

// The length of the UTF-8 character `lead` starts, 0 for a byte no character starts with.
int utf8Length(uint8_t lead) {
  if (lead < 0x80) {
    return 1;
  }
  if (lead >= 0xc2 && lead <= 0xdf) {
    return 2;
  }
  if (lead >= 0xe0 && lead <= 0xef) {
    return 3;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    return 4;
  }
  return 0;  // a continuation byte, or the lead of an overlong or out-of-range form
}

// Whether `name` (a segment without "/") is `base`, any one character and `extension`.
bool matches(QByteArrayView name, QByteArrayView base, QByteArrayView extension) {
  if (name.size() < base.size() + 1 + extension.size() ||
      !sameLetters(name.first(base.size()), base) ||
      !sameLetters(name.last(extension.size()), extension)) {
    return false;
  }
  const qsizetype any = name.size() - base.size() - extension.size();
  return utf8Length(static_cast<uint8_t>(name[base.size()])) == any;
}

quint32 le16(QByteArrayView b, qsizetype at) {
  return static_cast<quint32>(static_cast<uint8_t>(b[at])) |
         static_cast<quint32>(static_cast<uint8_t>(b[at + 1])) << 8;
}

quint32 le32(QByteArrayView b, qsizetype at) {
  return le16(b, at) | le16(b, at + 2) << 16;
}

quint32 be32(QByteArrayView b, qsizetype at) {
  return static_cast<quint32>(static_cast<uint8_t>(b[at])) << 24 |
         static_cast<quint32>(static_cast<uint8_t>(b[at + 1])) << 16 |
         static_cast<quint32>(static_cast<uint8_t>(b[at + 2])) << 8 |
         static_cast<quint32>(static_cast<uint8_t>(b[at + 3]));
}

bool startsWith(QByteArrayView b, QByteArrayView prefix, qsizetype at = 0) {
  return b.size() >= at + prefix.size() && b.sliced(at, prefix.size()) == prefix;
}

// Both sides within what a skin's pictures are; a side over it counts as more pixels than a
// skin may have in all.
std::optional<qint64> pixelsOf(qint64 width, qint64 height) {
  if (width <= 0 || height <= 0) {
    return std::nullopt;
  }
  if (width > RetroSkinLimits::pictureSide || height > RetroSkinLimits::pictureSide) {
    return RetroSkinLimits::picturePixels + 1;
  }
  return width * height;
}

// A bitmap file: its file header, then the info header the engine's decoder takes (the 12-byte
// core header, or a Windows header of 40, 52, 56, 108 or 124 bytes; the OS/2 variants it also
// reads are no skin's).
std::optional<qint64> bitmapPixels(QByteArrayView b) {
  constexpr qsizetype kFileHeader = 14;
  if (b.size() < kFileHeader + 4) {
    return std::nullopt;
  }
  const quint32 infoSize = le32(b, kFileHeader);
  if (infoSize != 12 && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 &&
      infoSize != 124) {
    return std::nullopt;
  }
  if (b.size() < kFileHeader + static_cast<qsizetype>(infoSize)) {
    return std::nullopt;
  }
  const QByteArrayView info = b.sliced(kFileHeader);
  if (infoSize == 12) {
    const quint32 bits = le16(info, 10);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
      return std::nullopt;
    }
    return pixelsOf(le16(info, 4), le16(info, 6));
  }
  const auto width = static_cast<int32_t>(le32(info, 4));
  const auto height = static_cast<int32_t>(le32(info, 8));
  const quint32 bits = le16(info, 14);
  const quint32 compression = le32(info, 16);
  // A negative height is a bitmap stored top-down, its rows in reading order.
  const bool topDown = height < 0;
  if (height == std::numeric_limits<int32_t>::min()) {
    return std::nullopt;
  }
  bool known = false;
  switch (compression) {
    case 0:  // none
      known = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
              bits == 32;
      break;
    case 1:  // RLE8; a top-down bitmap is never compressed
      known = !topDown && bits >= 1 && bits <= 8;
      break;
    case 2:  // RLE4
      known = !topDown && bits >= 1 && bits <= 4;
      break;
    case 3:  // bit fields
    case 6:  // bit fields with alpha
      known = bits == 16 || bits == 32;
      break;
    default:  // JPEG or PNG inside, OS/2's own, or none the decoder knows
      break;
  }
  if (!known) {
    return std::nullopt;
  }
  return pixelsOf(width, topDown ? -static_cast<qint64>(height) : height);
}

// A PNG file: its first chunk is the header with the picture's size.
std::optional<qint64> pngPixels(QByteArrayView b) {
  if (b.size() < 8 + 8 + 13 || be32(b, 8) != 13 || !startsWith(b, "IHDR", 12)) {
    return std::nullopt;
  }
  return pixelsOf(be32(b, 16), be32(b, 20));
}

// An icon or cursor file: a directory of pictures of at most 256 x 256 (a side of 0 stands for
// 256), each of which the engine decodes only when its own header declares the directory's
// size. It decodes one of them, the largest; where the directory runs past the bytes at hand,
// or lists more pictures than such a file has (a few sizes and depths of one picture), that is
// taken to be as large as any can be, unread: an animated cursor can put a directory of 65,535
// entries at every 16 bytes of its 4 MB, and reading each whole would hold the check for minutes.
std::optional<qint64> iconPixels(QByteArrayView b) {
  constexpr qsizetype kHeader = 6;
  constexpr qsizetype kEntry = 16;
  constexpr qsizetype kEntriesRead = 64;
  constexpr qint64 kLargest = 256 * 256;
  const qsizetype count = b.size() >= kHeader ? le16(b, 4) : 0;
  if (count == 0) {
    return std::nullopt;
  }
  if (count > kEntriesRead || b.size() < kHeader + count * kEntry) {
    return kLargest;
  }
  qint64 largest = 0;
  for (qsizetype i = 0; i < count; ++i) {
    const qsizetype at = kHeader + i * kEntry;
    const qint64 width = static_cast<uint8_t>(b[at]) == 0 ? 256 : static_cast<uint8_t>(b[at]);
    const qint64 height =
        static_cast<uint8_t>(b[at + 1]) == 0 ? 256 : static_cast<uint8_t>(b[at + 1]);
    largest = std::max(largest, width * height);
  }
  return largest;
}

// Bytes the engine decodes as a picture, recognised as it recognises them: by their first bytes.
std::optional<qint64> picturePixels(QByteArrayView b) {
  if (startsWith(b, "BM")) {
    return bitmapPixels(b);
  }
  if (startsWith(b, "\x89PNG\r\n\x1a\n")) {
    return pngPixels(b);
  }
  if (startsWith(b, QByteArrayView("\0\0\1\0", 4)) ||
      startsWith(b, QByteArrayView("\0\0\2\0", 4))) {
    return iconPixels(b);
  }
  // Pictures a skin is not made of, which the engine would decode all the same.
  const bool jpeg = startsWith(b, "\xff\xd8\xff");
  const bool gif = startsWith(b, "GIF8");
  const bool webp = startsWith(b, "RIFF") && startsWith(b, "WEBP", 8);
  const bool isoMedia = startsWith(b, "ftyp", 4);  // AVIF
  const bool jpegXl =
      startsWith(b, "\xff\x0a") || startsWith(b, QByteArrayView("\0\0\0\x0cJXL ", 8));
  const bool bitmapArray = startsWith(b, "BA");  // OS/2's wrapper of bitmaps
  if (jpeg || gif || webp || isoMedia || jpegXl || bitmapArray) {
    return std::nullopt;
  }
  return 0;  // nothing the engine decodes
}

// What a step of an animated cursor costs the page besides its picture, counted as pixels: the
// player writes every frame as a data URL into a CSS keyframe and every step (an entry of the
// "rate" chunk, or a frame where there is none) as a keyframe offset, again for each place the
// cursor shows; a frame of no picture at all costs that too. As much as a 32 x 32 picture.
constexpr qint64 kCursorStepPixels = 32 * 32;

// An animated cursor: each frame is the data of an "icon" chunk, decoded as a picture, and the
// steps are the words of its "rate" chunk. Every place those four letters stand is taken for a
// chunk: the player's reader of the file walks it leniently, and a frame or a step it finds that
// a strict reading would not must still be counted.
std::optional<qint64> animatedCursorPixels(QByteArrayView b) {
  qint64 total = 0;
  for (qsizetype at = b.indexOf("icon"); at >= 0; at = b.indexOf("icon", at + 1)) {
    const std::optional<qint64> frame = picturePixels(b.sliced(std::min(at + 8, b.size())));
    if (!frame) {
      return std::nullopt;
    }
    total += std::max(*frame, kCursorStepPixels);
    if (total > RetroSkinLimits::picturePixels) {
      return total;
    }
  }
  for (qsizetype at = b.indexOf("rate"); at >= 0; at = b.indexOf("rate", at + 1)) {
    const qint64 declared = at + 8 <= b.size() ? le32(b, at + 4) : 0;
    const qint64 steps = std::min<qint64>(declared, b.size() - std::min(at + 8, b.size())) / 4;
    total += steps * kCursorStepPixels;
    if (total > RetroSkinLimits::picturePixels) {
      return total;
    }
  }
  return total;
}

}  // namespace

bool skinPictureNeedsAll(SkinPicture kind, QByteArrayView head) {
  return kind == SkinPicture::cursor && startsWith(head, "RIFF");
}

bool skinEntryNameIsPlain(QByteArrayView rawName) {
  // A folder's entry ends in "/"; its segments are the same as a file's.
  const QByteArrayView name = rawName.endsWith('/') ? rawName.chopped(1) : rawName;
  qsizetype segmentStart = 0;
  for (qsizetype i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/') {
      const QByteArrayView segment = name.sliced(segmentStart, i - segmentStart);
      if (segment.isEmpty() || segment == "." || segment == "..") {
        return false;
      }
      segmentStart = i + 1;
      continue;
    }
    const auto byte = static_cast<uint8_t>(name[i]);
    if (byte < 0x20 || byte == 0x7f || byte == '\\') {
      return false;
    }
    const int length = utf8Length(byte);
    if (length == 0 || i + length > name.size()) {
      return false;
    }
    for (int k = 1; k < length; ++k) {
      if ((static_cast<uint8_t>(name[i + k]) & 0xc0) != 0x80) {
        return false;
      }
    }
    // The second byte rules out the overlong three- and four-byte forms, the surrogates and what
    // lies past U+10FFFF.
    const auto second = length > 1 ? static_cast<uint8_t>(name[i + 1]) : 0;
    if ((byte == 0xe0 && second < 0xa0) || (byte == 0xed && second > 0x9f) ||
        (byte == 0xf0 && second < 0x90) || (byte == 0xf4 && second > 0x8f)) {
      return false;
    }
    i += length - 1;
  }
  return true;
}

SkinFile skinFileOf(QByteArrayView entryName) {
  const QByteArrayView last = entryName.sliced(entryName.lastIndexOf('/') + 1);
  for (const char* base : kSheets) {
    for (const char* extension : {"bmp", "png"}) {
      if (matches(last, base, extension)) {
        return {SkinPicture::sheet, base, extension};
      }
    }
  }
  for (const char* base : kCursors) {
    if (matches(last, base, "cur")) {
      return {SkinPicture::cursor, base, "cur"};
    }
  }
  for (const char* base : kTexts) {
    if (matches(last, base, "txt")) {
      return {SkinPicture::text, base, "txt"};
    }
  }
  return {};
}

bool skinPictureAllowed(SkinPicture kind, QByteArrayView head) {
  switch (kind) {
    case SkinPicture::none:
    case SkinPicture::text:
      return true;
    case SkinPicture::sheet:
      return startsWith(head, "BM") || startsWith(head, "\x89PNG\r\n\x1a\n");
    case SkinPicture::cursor:
      return startsWith(head, QByteArrayView("\0\0\1\0", 4)) ||
             startsWith(head, QByteArrayView("\0\0\2\0", 4)) || startsWith(head, "RIFF");
  }
  return false;
}

QByteArrayView skinPageExtension(SkinPicture kind, QByteArrayView head) {
  switch (kind) {
    case SkinPicture::sheet:
      return startsWith(head, "\x89PNG\r\n\x1a\n") ? "png" : "bmp";
    case SkinPicture::cursor:
      return "cur";
    case SkinPicture::none:
    case SkinPicture::text:
      break;
  }
  return "txt";
}

std::optional<qint64> skinPicturePixels(SkinPicture kind, QByteArrayView bytes) {
  switch (kind) {
    case SkinPicture::none:
    case SkinPicture::text:
      return 0;
    case SkinPicture::sheet:
      return picturePixels(bytes);
    case SkinPicture::cursor:
      return skinPictureNeedsAll(kind, bytes) ? animatedCursorPixels(bytes) : picturePixels(bytes);
  }
  return 0;
}

}  // namespace ombrix
