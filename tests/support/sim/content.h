#pragma once

// Content the simulator can be loaded with from captured bodies, and its album-art answers.
//
//   s.speaker(0).set_queue(sim::items_from_didl(captured_result));
//   s.speaker(0).serve_status("/getaa?s=1&u=gone", 404);

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/state.h"

namespace wexo_sim {

// The items and containers of a DIDL-Lite document (a Browse "Result"), in document order, with
// the fields the simulator models; empty when the text does not read.
std::vector<Item> items_from_didl(std::string_view didl);

// What GET /getaa?s=1&u={uri} answers when no body was served at that exact target (a station's
// logo, say): a small PNG in colours of the URI's own that names the encoded URI in a comment, so
// a test can tell which art arrived and the app can show it.
std::string getaa_body(std::string_view encoded_uri);

// A square PNG of `side` pixels fading from one colour (top left) to another (bottom right), with
// `comment` (Latin-1, no NUL) in a text chunk when there is one.
std::string gradient_png(uint8_t r0, uint8_t g0, uint8_t b0, uint8_t r1, uint8_t g1, uint8_t b1,
                         uint32_t side, std::string_view comment = {});

}  // namespace wexo_sim
