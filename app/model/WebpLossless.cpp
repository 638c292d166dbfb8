#include "model/WebpLossless.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace ombrix {

namespace {

constexpr int kLiteralCodes = 256;
constexpr int kLengthCodes = 24;
constexpr int kDistanceCodes = 40;
constexpr int kMaxCodeLength = 15;
constexpr int kMaxColorCacheBits = 11;
// libwebp keeps every group index below this many before it counts only the distinct ones.
constexpr int kAllGroupsUpTo = 1000;

// The bits of a stream, least significant first. Reading past the end reads zeros and marks the
// stream short, which fails it: libwebp fails a stream that ends early too.
class BitReader {
 public:
  explicit BitReader(QByteArrayView bytes)
      : m_data(reinterpret_cast<const uint8_t*>(bytes.data())),
        m_size(std::size_t(bytes.size())),
        m_bits(uint64_t(bytes.size()) * 8) {}

  // The next `n` (at most 25) bits without taking them.
  uint32_t peek(int n) const {
    const std::size_t at = std::size_t(m_pos >> 3);
    uint64_t word = 0;
    for (std::size_t i = 0; i < 4 && at + i < m_size; ++i) {
      word |= uint64_t(m_data[at + i]) << (8 * i);
    }
    return uint32_t(word >> (m_pos & 7)) & ((uint32_t(1) << n) - 1);
  }

  void skip(int n) {
    if (m_pos + uint64_t(n) > m_bits) {
      m_short = true;
      m_pos = m_bits;
    } else {
      m_pos += uint64_t(n);
    }
  }

  uint32_t read(int n) {
    const uint32_t value = m_pos + uint64_t(n) > m_bits ? 0 : peek(n);
    skip(n);
    return value;
  }

  bool isShort() const { return m_short; }

 private:
  const uint8_t* m_data;
  std::size_t m_size;
  uint64_t m_bits;
  uint64_t m_pos = 0;
  bool m_short = false;
};

// A canonical prefix code: symbols ordered by code length, then by value; a code of one symbol
// takes no bits.
struct PrefixCode {
  std::array<int, kMaxCodeLength + 1> count{};
  std::vector<uint16_t> symbols;
  int single = -1;
};

// libwebp's rules for a code: some symbol has a length, and one symbol alone is a code of no
// bits; otherwise the lengths fill the code space exactly.
std::optional<PrefixCode> prefixCode(const std::vector<uint8_t>& lengths) {
  PrefixCode code;
  for (const uint8_t length : lengths) {
    ++code.count[length];
  }
  const int used = int(lengths.size()) - code.count[0];
  if (used == 0) {
    return std::nullopt;
  }
  if (used == 1) {
    code.single = int(std::find_if(lengths.begin(), lengths.end(), [](uint8_t l) { return l; }) -
                      lengths.begin());
    return code;
  }
  int open = 1;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    open = 2 * open - code.count[length];
    if (open < 0) {
      return std::nullopt;
    }
  }
  if (open != 0) {
    return std::nullopt;
  }
  code.count[0] = 0;
  code.symbols.reserve(std::size_t(used));
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      if (lengths[symbol] == length) {
        code.symbols.push_back(uint16_t(symbol));
      }
    }
  }
  return code;
}

// The next symbol of `code`; a code's first bit is the first read.
int readSymbol(BitReader& bits, const PrefixCode& code) {
  if (code.single >= 0) {
    return code.single;
  }
  const uint32_t ahead = bits.peek(kMaxCodeLength);
  int value = 0;
  int first = 0;
  int index = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    value |= int((ahead >> (length - 1)) & 1);
    const int count = code.count[length];
    if (value - first < count) {
      bits.skip(length);
      return code.symbols[std::size_t(index + value - first)];
    }
    index += count;
    first = (first + count) << 1;
    value <<= 1;
  }
  return 0;  // not reached: the code is complete
}

constexpr std::array<uint8_t, 19> kCodeLengthOrder = {17, 18, 0, 1,  2,  3,  4,  5,  16, 6,
                                                      7,  8,  9, 10, 11, 12, 13, 14, 15};

std::optional<PrefixCode> readCode(BitReader& bits, int alphabet) {
  std::vector<uint8_t> lengths(std::size_t(alphabet), 0);
  if (bits.read(1) != 0) {
    // One or two symbols, each a bit long; one past the alphabet is left out.
    const int symbols = int(bits.read(1)) + 1;
    const int firstBits = bits.read(1) != 0 ? 8 : 1;
    for (int i = 0; i < symbols; ++i) {
      const int symbol = int(bits.read(i == 0 ? firstBits : 8));
      if (symbol < alphabet) {
        lengths[std::size_t(symbol)] = 1;
      }
    }
  } else {
    std::vector<uint8_t> lengthLengths(kCodeLengthOrder.size(), 0);
    const int given = int(bits.read(4)) + 4;
    for (int i = 0; i < given; ++i) {
      lengthLengths[kCodeLengthOrder[std::size_t(i)]] = uint8_t(bits.read(3));
    }
    const std::optional<PrefixCode> lengthCode = prefixCode(lengthLengths);
    if (!lengthCode) {
      return std::nullopt;
    }
    int left = alphabet;  // the codes read, repeats counting as one
    if (bits.read(1) != 0) {
      const int width = 2 + 2 * int(bits.read(3));
      left = 2 + int(bits.read(width));
      if (left > alphabet) {
        return std::nullopt;
      }
    }
    int previous = 8;
    for (int symbol = 0; symbol < alphabet && left-- > 0 && !bits.isShort();) {
      const int length = readSymbol(bits, *lengthCode);
      if (length < 16) {
        lengths[std::size_t(symbol++)] = uint8_t(length);
        previous = length != 0 ? length : previous;
        continue;
      }
      // 16 repeats the last length given, 3-6 times; 17 and 18 give 3-10 and 11-138 zeros.
      static constexpr int kExtraBits[] = {2, 3, 7};
      static constexpr int kRepeatFrom[] = {3, 3, 11};
      const int repeat = int(bits.read(kExtraBits[length - 16])) + kRepeatFrom[length - 16];
      if (symbol + repeat > alphabet) {
        return std::nullopt;
      }
      std::fill_n(lengths.begin() + symbol, repeat, uint8_t(length == 16 ? previous : 0));
      symbol += repeat;
    }
  }
  if (bits.isShort()) {
    return std::nullopt;
  }
  return prefixCode(lengths);
}

// A length or a distance: its prefix symbol and as many extra bits as that says.
int64_t prefixValue(BitReader& bits, int symbol) {
  if (symbol < 4) {
    return symbol + 1;
  }
  const int extra = (symbol - 2) >> 1;
  const int64_t offset = int64_t(2 + (symbol & 1)) << extra;
  return offset + bits.read(extra) + 1;
}

// The 120 shortest distances are coded as (dx, dy) pairs near the pixel.
constexpr std::array<uint8_t, 120> kPlaneCodes = {
    0x18, 0x07, 0x17, 0x19, 0x28, 0x06, 0x27, 0x29, 0x16, 0x1a, 0x26, 0x2a, 0x38, 0x05, 0x37,
    0x39, 0x15, 0x1b, 0x36, 0x3a, 0x25, 0x2b, 0x48, 0x04, 0x47, 0x49, 0x14, 0x1c, 0x35, 0x3b,
    0x46, 0x4a, 0x24, 0x2c, 0x58, 0x45, 0x4b, 0x34, 0x3c, 0x03, 0x57, 0x59, 0x13, 0x1d, 0x56,
    0x5a, 0x23, 0x2d, 0x44, 0x4c, 0x55, 0x5b, 0x33, 0x3d, 0x68, 0x02, 0x67, 0x69, 0x12, 0x1e,
    0x66, 0x6a, 0x22, 0x2e, 0x54, 0x5c, 0x43, 0x4d, 0x65, 0x6b, 0x32, 0x3e, 0x78, 0x01, 0x77,
    0x79, 0x53, 0x5d, 0x11, 0x1f, 0x64, 0x6c, 0x42, 0x4e, 0x76, 0x7a, 0x21, 0x2f, 0x75, 0x7b,
    0x31, 0x3f, 0x63, 0x6d, 0x52, 0x5e, 0x00, 0x74, 0x7c, 0x41, 0x4f, 0x10, 0x20, 0x62, 0x6e,
    0x30, 0x73, 0x7d, 0x51, 0x5f, 0x40, 0x72, 0x7e, 0x61, 0x6f, 0x50, 0x71, 0x7f, 0x60, 0x70};

int64_t planeDistance(int64_t xsize, int64_t code) {
  if (code > int64_t(kPlaneCodes.size())) {
    return code - int64_t(kPlaneCodes.size());
  }
  const int plane = kPlaneCodes[std::size_t(code - 1)];
  const int64_t distance = (plane >> 4) * xsize + 8 - (plane & 0xf);
  return std::max<int64_t>(distance, 1);
}

int subSampled(int size, int bits) {
  return (size + (1 << bits) - 1) >> bits;
}

std::optional<int> readColorCacheBits(BitReader& bits) {
  if (bits.read(1) == 0) {
    return 0;
  }
  const int cacheBits = int(bits.read(4));
  if (cacheBits < 1 || cacheBits > kMaxColorCacheBits) {
    return std::nullopt;
  }
  return cacheBits;
}

// A sub-image (transform data or entropy image): its colour cache, one group of codes and its
// pixels, all of them. Every pixel takes a step of the loop, and a back reference stays inside
// the image, so the work follows the sub-image's size however few bits it has.
std::optional<std::vector<uint32_t>> readSubImage(BitReader& bits, int xsize, int ysize) {
  const std::optional<int> cacheBits = readColorCacheBits(bits);
  if (!cacheBits) {
    return std::nullopt;
  }
  const int cacheSize = *cacheBits > 0 ? 1 << *cacheBits : 0;
  const std::array<int, 5> alphabets = {kLiteralCodes + kLengthCodes + cacheSize, kLiteralCodes,
                                        kLiteralCodes, kLiteralCodes, kDistanceCodes};
  std::array<PrefixCode, 5> codes;  // green, red, blue, alpha, distance
  for (std::size_t i = 0; i < codes.size(); ++i) {
    std::optional<PrefixCode> code = readCode(bits, alphabets[i]);
    if (!code) {
      return std::nullopt;
    }
    codes[i] = std::move(*code);
  }
  const auto& [green, red, blue, alpha, distance] = codes;

  const std::size_t total = std::size_t(xsize) * std::size_t(ysize);
  std::vector<uint32_t> pixels(total);
  std::vector<uint32_t> cache(std::size_t(cacheSize), 0);
  std::size_t cached = 0;  // the pixels in the cache so far
  for (std::size_t at = 0; at < total && !bits.isShort();) {
    const int symbol = readSymbol(bits, green);
    if (symbol < kLiteralCodes) {
      const uint32_t r = uint32_t(readSymbol(bits, red));
      const uint32_t b = uint32_t(readSymbol(bits, blue));
      const uint32_t a = uint32_t(readSymbol(bits, alpha));
      pixels[at++] = (a << 24) | (r << 16) | (uint32_t(symbol) << 8) | b;
    } else if (symbol < kLiteralCodes + kLengthCodes) {
      const int64_t length = prefixValue(bits, symbol - kLiteralCodes);
      const int64_t code = prefixValue(bits, readSymbol(bits, distance));
      const int64_t back = planeDistance(xsize, code);
      if (int64_t(at) < back || int64_t(total - at) < length) {
        return std::nullopt;
      }
      for (int64_t i = 0; i < length; ++i, ++at) {
        pixels[at] = pixels[at - std::size_t(back)];
      }
    } else {
      for (; cached < at; ++cached) {
        cache[(pixels[cached] * 0x1e35a7bdu) >> (32 - *cacheBits)] = pixels[cached];
      }
      pixels[at++] = cache[std::size_t(symbol - kLiteralCodes - kLengthCodes)];
    }
  }
  if (bits.isShort()) {
    return std::nullopt;
  }
  return pixels;
}

// The main image after its size: transforms, colour cache, and the meta prefix codes.
std::optional<WebpLosslessCodes> readImage(BitReader& bits, int width, int height) {
  WebpLosslessCodes codes{width, height};
  int xsize = width;
  unsigned seen = 0;
  while (bits.read(1) != 0) {
    const unsigned type = bits.read(2);
    if ((seen & (1u << type)) != 0) {
      return std::nullopt;
    }
    seen |= 1u << type;
    if (type == 0 || type == 1) {  // predictor, cross-colour
      const int blockBits = int(bits.read(3)) + 2;
      if (!readSubImage(bits, subSampled(xsize, blockBits), subSampled(height, blockBits))) {
        return std::nullopt;
      }
    } else if (type == 3) {  // colour indexing: a palette, and pixels packed by its size
      const int colors = int(bits.read(8)) + 1;
      const int packing = colors > 16 ? 0 : colors > 4 ? 1 : colors > 2 ? 2 : 3;
      if (!readSubImage(bits, colors, 1)) {
        return std::nullopt;
      }
      xsize = subSampled(xsize, packing);
    }  // 2, subtract green, has no data
  }
  const std::optional<int> cacheBits = readColorCacheBits(bits);
  if (!cacheBits) {
    return std::nullopt;
  }
  codes.colorCacheBits = *cacheBits;
  if (bits.read(1) != 0) {
    const int precision = int(bits.read(3)) + 2;
    const std::optional<std::vector<uint32_t>> entropy =
        readSubImage(bits, subSampled(xsize, precision), subSampled(height, precision));
    if (!entropy) {
      return std::nullopt;
    }
    std::vector<bool> used(1 << 16, false);
    int distinct = 0;
    int most = 0;
    for (const uint32_t pixel : *entropy) {
      const int group = int((pixel >> 8) & 0xffff);
      distinct += used[std::size_t(group)] ? 0 : 1;
      used[std::size_t(group)] = true;
      most = std::max(most, group + 1);
    }
    // Indices up to a bound get a group each, used or not; past it only the used ones.
    const bool sparse = most > kAllGroupsUpTo || int64_t(most) > int64_t(xsize) * height;
    codes.groups = sparse ? distinct : most;
  }
  if (bits.isShort()) {
    return std::nullopt;
  }
  return codes;
}

}  // namespace

std::optional<WebpLosslessCodes> readWebpLossless(QByteArrayView stream, int64_t maxPixels) {
  BitReader bits(stream);
  if (bits.read(8) != 0x2f) {
    return std::nullopt;
  }
  const int width = int(bits.read(14)) + 1;
  const int height = int(bits.read(14)) + 1;
  bits.read(1);  // alpha
  if (bits.read(3) != 0 || bits.isShort() || int64_t(width) * height > maxPixels) {
    return std::nullopt;
  }
  return readImage(bits, width, height);
}

std::optional<WebpLosslessCodes> readWebpLosslessAlpha(QByteArrayView stream, int width,
                                                       int height) {
  if (width <= 0 || height <= 0) {
    return std::nullopt;
  }
  BitReader bits(stream);
  return readImage(bits, width, height);
}

int64_t webpLosslessTableBytes(const WebpLosslessCodes& codes) {
  // libwebp's room for the tables of one group by colour cache bits: its lookup entries (4 bytes
  // each) for 256 + 24 + cache green symbols and for red, blue, alpha and distance.
  static constexpr std::array<int, kMaxColorCacheBits + 1> kTableEntries = {
      2954, 2956, 2958, 2962, 2970, 2986, 3018, 3082, 3212, 3468, 3980, 5004};
  // And its record of a group: five table pointers, four flags and a packed table of 64 entries.
  constexpr int64_t kGroupRecordBytes = 5 * 8 + 4 * 4 + 64 * 8;
  const int bits = std::clamp(codes.colorCacheBits, 0, kMaxColorCacheBits);
  return int64_t(codes.groups) *
         (int64_t(kTableEntries[std::size_t(bits)]) * 4 + kGroupRecordBytes);
}

}  // namespace ombrix
