#pragma once

// A strict reader of a lossless WebP stream (VP8L) as far as libwebp's tables go: its header, its
// transforms, its colour cache and its meta prefix codes, whose entropy image says how many groups
// of five prefix codes libwebp builds tables for before it decodes a pixel. That count is not
// bounded by the image's size: a few hundred KB can name 65,536 groups, each of which costs libwebp
// its tables. The sub-images (transform data and entropy image, a quarter of the image on a side at
// most) are decoded whole; the main image's codes and pixels are not read.
// What libwebp would refuse, it refuses too.

#include <QByteArrayView>

#include <cstdint>
#include <optional>

namespace ombrix {

struct WebpLosslessCodes {
  int width = 0;
  int height = 0;
  // The groups libwebp builds tables for, and the colour cache bits of the main image (0: none),
  // which size the tables of each.
  int groups = 1;
  int colorCacheBits = 0;
};

// A VP8L chunk's payload (signature and size first), refused past `maxPixels`.
std::optional<WebpLosslessCodes> readWebpLossless(QByteArrayView stream, int64_t maxPixels);

// The lossless image of a lossy image's alpha (an ALPH chunk of compression method 1, after its
// header byte): no signature or size, `width` x `height` as the image it belongs to.
std::optional<WebpLosslessCodes> readWebpLosslessAlpha(QByteArrayView stream, int width,
                                                       int height);

// What libwebp (1.2.4) allocates for the tables of the groups: for each, room for the largest
// tables its five codes can need (more with a colour cache) and its group record.
int64_t webpLosslessTableBytes(const WebpLosslessCodes& codes);

}  // namespace ombrix
