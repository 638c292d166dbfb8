#pragma once

// The JPEG, PNG and WebP decoders of album art, driven directly so that their own limits apply:
//   JPEG (libjpeg-turbo) - Huffman-coded only; decoded at the smallest DCT scale that still covers
//                          the size shown; a progress monitor stops it past its scan limit (every
//                          scan of a progressive image costs a pass over the whole image, and a
//                          scan can be a few bytes long) or past kArtJpegScanBytes of scan data;
//                          its memory manager stops at kArtDecoderBytes.
//   PNG (libpng)         - ancillary chunks other than transparency are skipped unread (a text
//                          chunk may inflate to megabytes), every allocation of the decoder
//                          counts against kArtDecoderBytes, and rows (of every interlace pass)
//                          are averaged into the size shown as they arrive, so the full image is
//                          never held, whatever its depth.
//   WebP (libwebp)       - handed only the chunks read here, rebuilt as a stream of their own (an
//                          animation's first frame alone, found by walking chunks by their
//                          lengths; no later frame's header read, no ICC profile or metadata
//                          handed on), scaled to the size shown as it decodes, at most
//                          kArtWebpLossyBytes of lossy data read. A lossless image is held whole
//                          while it decodes (its back references reach anywhere above the pixel
//                          being decoded), 5 bytes a pixel with its transforms, and so is a lossy
//                          image's alpha plane, with its lossless image (4 bytes a pixel) when it
//                          is compressed; a lossless stream is read up to its prefix codes first
//                          (WebpLossless.h), since the decoder builds tables for every group of
//                          codes its entropy image names, however small the file: what the
//                          decoder will hold counts against kArtDecoderBytes before it starts
//                          (about 9 megapixels lossless, or lossy with alpha).
// All are safe on any thread; all give a null image for bytes they refuse.

#include <QByteArrayView>
#include <QImage>
#include <QSize>

#include <cstdint>

namespace ombrix {

// What a decoder was asked for and did, for tests and the benchmark.
struct ArtDecodeReport {
  // The size the decoder itself produced, before the final scaling (JPEG: after its DCT scaling).
  QSize decodedSize;
  // JPEG: the scans read (the one that stopped it included), and the bytes of scan data read.
  int scans = 0;
  qsizetype scanBytes = 0;
  // PNG: the most bytes the decoder held at once.
  qsizetype peakDecoderBytes = 0;
  // The bytes end before the image does: a download cut short, which another may complete.
  bool truncated = false;
};

// The most scans a JPEG may have: real progressive images have about ten. A large image gets
// fewer: every scan is a pass over all of its blocks, so scans times pixels stays within
// kArtJpegScanWork (16 scans at the 12-megapixel budget), and never fewer than 16.
inline constexpr int kArtJpegScanLimit = 32;
inline constexpr int kArtJpegMinScanLimit = 16;
inline constexpr int64_t kArtJpegScanWork = int64_t(16) * 12'000'000;

// The scan limit of a JPEG of `pixels` pixels.
int artJpegScanLimit(int64_t pixels);
// The most bytes of scan data (everything after the header up to the end marker) a JPEG decode
// reads. Progressive scans of dense detail cost 25-50 ms a MB (the more, the busier the machine),
// sequential ones about half that, so the scans of any JPEG cost at most about half a second; cover
// art (up to 3000 x 3000) has a few MB, a 12-megapixel photo at quality 95 about 5 MB. Arithmetic
// coding, several times slower a byte, is refused outright: cover art is written with Huffman
// coding.
inline constexpr qsizetype kArtJpegScanBytes = qsizetype(8) << 20;
// The most bytes of lossy WebP data (its VP8 chunk) a decode reads. Like a JPEG's scans it costs
// time by the byte, about 40 ms a MB of the densest (12 megapixels of noise at quality 100 take
// 30 MB and 1.3 s); cover art has a few MB.
inline constexpr qsizetype kArtWebpLossyBytes = qsizetype(8) << 20;
// What one decoder may hold at once. A progressive JPEG keeps every coefficient of the image,
// 2 bytes a sample: 44 MB holds the 12 megapixels of the pixel budget with the usual halved
// colour (4:2:0), or 7 megapixels with full colour; a lossy WebP cover of 3000 x 3000 with
// compressed alpha takes 45 million bytes (5 a pixel) and fits.
inline constexpr qsizetype kArtDecoderBytes = qsizetype(44) << 20;

// JPEG, PNG or WebP bytes (already known complete) decoded upright, longest side at most `px`.
QImage decodeJpegArt(QByteArrayView bytes, int px, ArtDecodeReport* report = nullptr);
QImage decodePngArt(QByteArrayView bytes, int px, ArtDecodeReport* report = nullptr);
QImage decodeWebpArt(QByteArrayView bytes, int px, ArtDecodeReport* report = nullptr);

}  // namespace ombrix
