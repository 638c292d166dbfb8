/*
 * Cuts the input into tokens on demand: next() looks at the characters at m_pos and either calls
 * the method for that construct, or skips it and looks again. Scanning runs on local positions and
 * m_pos moves only once a construct is complete, so a failure still points at its first byte.
 * start_tag() pushes the name it read on m_open and end_tag() compares and pops it, which is how
 * wrong nesting is found. fail() latches the first error. Token strings are views into the input,
 * but a tag's attribute span points into m_attributes, which the next start tag refills.
 */
#include "upnp/xml_tokenizer.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace wexo_upnp::xml {

namespace {

// Names in messages are cut short: they come from the peer and may be huge.
std::string shown(std::string_view name) {
  // The limit counts bytes: a name of 65 bytes gives its first 64 and three dots, 67 in all.
  constexpr size_t kMax = 64;
  if (name.size() <= kMax) {
    return std::string(name);
  }
  return std::string(name.substr(0, kMax)) + "...";
}

// kSpecial marks what attribute-value normalisation changes.
enum : uint8_t { kSpace = 1, kNameStart = 2, kNameChar = 4, kSpecial = 8 };

constexpr std::array<uint8_t, 256> make_classes() {
  std::array<uint8_t, 256> classes{};
  for (size_t c = 0; c < classes.size(); ++c) {
    // Every byte from 0x80 up counts as a name start, so names in multi-byte UTF-8 pass without
    // being decoded. The ':' is a name character too; read_name() finds the prefix by it.
    const bool start =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
    const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (start) {
      classes[c] = kNameStart | kNameChar;
    } else if (other) {
      classes[c] = kNameChar;
    }
  }
  // A plain space is not kSpecial because normalisation leaves it as it is, while tab, line feed
  // and carriage return become spaces and '&' starts a reference.
  classes[' '] = kSpace;
  classes['\t'] = kSpace | kSpecial;
  classes['\n'] = kSpace | kSpecial;
  classes['\r'] = kSpace | kSpecial;
  classes['&'] = kSpecial;
  return classes;
}

constexpr std::array<uint8_t, 256> kClasses = make_classes();

uint8_t class_of(char c) {
  // Where char is signed, a byte such as 0xC3 is -61; without the cast it would index outside the
  // table.
  return kClasses[static_cast<unsigned char>(c)];
}
bool is_space(char c) {
  return (class_of(c) & kSpace) != 0;
}
bool is_name_start(char c) {
  return (class_of(c) & kNameStart) != 0;
}
bool is_name_char(char c) {
  return (class_of(c) & kNameChar) != 0;
}

// Tags with up to this many attributes are checked for repeats pair by pair; longer ones by
// sorting, so that a tag with very many attributes cannot make the check quadratic.
constexpr size_t kPairwiseRepeatCheck = 32;

}  // namespace

Token Tokenizer::fail(std::string message) {
  m_failed = true;
  m_error = std::move(message);
  Token token;
  token.kind = TokenKind::Error;
  token.offset = m_pos;
  return token;
}

// May return the input's size, so callers compare the result with it before they read a character
// there.
size_t Tokenizer::skip_space(size_t at) const {
  while (at < m_input.size() && is_space(m_input[at])) {
    ++at;
  }
  return at;
}

// End of the name that starts at `at`; `at` itself when no name starts there. `local` is set to
// where the local name starts (after the last ':').
size_t Tokenizer::read_name(size_t at, size_t& local) const {
  // For "<s:Body" with `at` 1, the ':' at 2 moves `local` to 3 and the name ends at 7, so the
  // local name is "Body". With several colons the last one decides.
  local = at;
  const size_t size = m_input.size();
  const char* data = m_input.data();
  if (at >= size || !is_name_start(data[at])) {
    return at;
  }
  do {
    if (data[at] == ':') {
      local = at + 1;
    }
    ++at;
  } while (at < size && is_name_char(data[at]));
  return at;
}

// On failure m_pos is left alone, so the caller's message can still give the byte where the
// construct began.
bool Tokenizer::skip_past(size_t from, std::string_view terminator) {
  const size_t found = m_input.find(terminator, from);
  if (found == std::string_view::npos) {
    return false;
  }
  m_pos = found + terminator.size();
  return true;
}

Token Tokenizer::next() {
  if (m_failed) {
    // Passing m_error makes a copy, so the message survives being moved back into the member on
    // each repeated call.
    return fail(m_error);
  }
  while (true) {
    // Running out of input gives End even while elements are open; depth() is then above zero, and
    // it is up to the caller to look.
    if (m_pos >= m_input.size()) {
      Token token;
      token.kind = TokenKind::End;
      token.offset = m_pos;
      return token;
    }
    const char c = m_input[m_pos];
    if (c == '&') {
      return reference();
    }
    if (c != '<') {
      return text();
    }
    // The longer prefixes must be tried before the bare "<!", which would otherwise reject
    // comments, CDATA sections and the document type declaration as malformed.
    const std::string_view rest = m_input.substr(m_pos);
    if (rest.starts_with("<!--")) {
      // The search starts behind the opening four characters, so "<!-->" does not close itself
      // with its own dashes.
      if (!skip_past(m_pos + 4, "-->")) {
        return fail(fmt::format("unterminated comment at byte {}", m_pos));
      }
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      const size_t begin = m_pos + 9;
      // The first "]]>" ends the section; '<' and '&' before it are plain content. An empty
      // section still gives a token, with empty text.
      const size_t close = m_input.find("]]>", begin);
      if (close == std::string_view::npos) {
        return fail(fmt::format("unterminated CDATA section at byte {}", m_pos));
      }
      Token token;
      token.kind = TokenKind::CData;
      token.text = m_input.substr(begin, close - begin);
      token.offset = m_pos;
      m_pos = close + 3;
      return token;
    }
    if (rest.starts_with("<!DOCTYPE")) {
      if (!skip_doctype()) {
        return fail(fmt::format("unterminated document type declaration at byte {}", m_pos));
      }
      continue;
    }
    if (rest.starts_with("<!")) {
      return fail(fmt::format("malformed markup '<!' at byte {}", m_pos));
    }
    if (rest.starts_with("<?")) {
      if (!skip_past(m_pos + 2, "?>")) {
        return fail(fmt::format("unterminated processing instruction at byte {}", m_pos));
      }
      continue;
    }
    if (rest.starts_with("</")) {
      return end_tag();
    }
    return start_tag();
  }
}

Token Tokenizer::text() {
  const size_t begin = m_pos;
  size_t at = begin;
  const size_t size = m_input.size();
  const char* data = m_input.data();
  // next() calls this only on a character other than '<' and '&', so at least one byte is consumed
  // and the token is never empty. "a&amp;b" arrives as three tokens: text, reference, text.
  while (at < size && data[at] != '<' && data[at] != '&') {
    ++at;
  }
  m_pos = at;
  Token token;
  token.kind = TokenKind::Text;
  token.text = m_input.substr(begin, at - begin);
  token.offset = begin;
  return token;
}

Token Tokenizer::reference() {
  const size_t begin = m_pos;
  size_t at = begin + 1;
  while (at < m_input.size()) {
    const char c = m_input[at];
    // Stopping at white space, '<' or '&' makes a bare '&' an error at once, rather than letting
    // it run on to some distant ';'.
    if (c == ';' || c == '<' || c == '&' || is_space(c)) {
      break;
    }
    ++at;
  }
  if (at >= m_input.size() || m_input[at] != ';') {
    return fail(fmt::format("unescaped '&' or unterminated reference at byte {}", begin));
  }
  m_pos = at + 1;
  Token token;
  token.kind = TokenKind::Reference;
  // For "&amp;" at offset 0 the ';' is at 4: the name is the 3 bytes from 1, the text all 5. The
  // name is not checked here, so "&;" gives an empty one.
  token.name = m_input.substr(begin + 1, at - begin - 1);
  token.text = m_input.substr(begin, m_pos - begin);
  token.offset = begin;
  return token;
}

bool Tokenizer::skip_doctype() {
  // An internal subset may hold quoted texts, comments and processing instructions that contain
  // '>' or ']'; they are stepped over, never interpreted.
  size_t at = m_pos + 9;
  // Counts open '['; a '>' ends the declaration only at depth 0. In <!DOCTYPE a [<!ENTITY b
  // "]>">]> the quoted "]>" is stepped over, the '>' after it is passed at depth 1, and the last
  // ']' brings depth back to 0 for the final '>'.
  size_t depth = 0;
  const size_t size = m_input.size();
  while (at < size) {
    const char c = m_input[at];
    if (c == '"' || c == '\'') {
      const size_t close = m_input.find(c, at + 1);
      if (close == std::string_view::npos) {
        return false;
      }
      at = close + 1;
    } else if (m_input.substr(at).starts_with("<!--")) {
      // Stepping over the comment whole keeps an apostrophe inside it from being taken for the
      // start of a quoted text.
      const size_t close = m_input.find("-->", at + 4);
      if (close == std::string_view::npos) {
        return false;
      }
      at = close + 3;
    } else if (m_input.substr(at).starts_with("<?")) {
      const size_t close = m_input.find("?>", at + 2);
      if (close == std::string_view::npos) {
        return false;
      }
      at = close + 2;
    } else if (c == '[') {
      ++depth;
      ++at;
    } else if (c == ']') {
      // A ']' without a '[' is ignored, because the unsigned depth would wrap around and no later
      // '>' would be accepted.
      if (depth > 0) {
        --depth;
      }
      ++at;
    } else if (c == '>' && depth == 0) {
      m_pos = at + 1;
      return true;
    } else {
      ++at;
    }
  }
  return false;
}

Token Tokenizer::end_tag() {
  const size_t begin = m_pos;
  const size_t name_begin = begin + 2;
  size_t local = 0;
  const size_t name_end = read_name(name_begin, local);
  if (name_end == name_begin) {
    return fail(fmt::format("malformed end tag at byte {}", begin));
  }
  const std::string_view name = m_input.substr(name_begin, name_end - name_begin);
  const size_t at = skip_space(name_end);
  if (at >= m_input.size()) {
    return fail(fmt::format("unterminated end tag </{}> at byte {}", shown(name), begin));
  }
  if (m_input[at] != '>') {
    return fail(fmt::format("malformed end tag </{}> at byte {}", shown(name), begin));
  }
  // Must come before the comparison below, since back() on an empty vector is undefined.
  if (m_open.empty()) {
    return fail(fmt::format("end tag </{}> at byte {} closes no open element", shown(name), begin));
  }
  // Qualified names are compared as written, so <a:x> is not closed by </b:x>, even if both
  // prefixes stand for one namespace.
  if (m_open.back() != name) {
    return fail(fmt::format("mismatched end tag </{}> at byte {}, expected </{}>", shown(name),
                            begin, shown(m_open.back())));
  }
  m_open.pop_back();
  m_pos = at + 1;
  Token token;
  token.kind = TokenKind::EndTag;
  token.name = name;
  token.text = m_input.substr(begin, m_pos - begin);
  token.offset = begin;
  return token;
}

std::optional<std::string_view> Tokenizer::repeated_attribute() {
  const size_t count = m_attributes.size();
  // At the limit of 32 attributes this costs at most 496 comparisons. Qualified names are
  // compared, so a:x and b:x do not count as a repeat.
  if (count <= kPairwiseRepeatCheck) {
    for (size_t i = 1; i < count; ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (m_attributes[i].name == m_attributes[j].name) {
          return m_attributes[i].name;
        }
      }
    }
    return std::nullopt;
  }
  // The names are sorted in a copy because m_attributes has to stay in document order for the
  // token. Keeping the copy in a member lets its storage be reused from tag to tag.
  m_sorted.clear();
  for (const RawAttribute& attribute : m_attributes) {
    m_sorted.push_back(attribute.name);
  }
  std::sort(m_sorted.begin(), m_sorted.end());
  // Sorting puts equal names side by side. With several repeats this reports the first in sort
  // order, not in document order.
  const auto repeat = std::adjacent_find(m_sorted.begin(), m_sorted.end());
  if (repeat == m_sorted.end()) {
    return std::nullopt;
  }
  return *repeat;
}

Token Tokenizer::start_tag() {
  const size_t begin = m_pos;
  const size_t name_begin = begin + 1;
  size_t local = 0;
  const size_t name_end = read_name(name_begin, local);
  if (name_end == name_begin) {
    return fail(fmt::format("malformed markup: '<' not followed by a name at byte {}", begin));
  }
  const std::string_view name = m_input.substr(name_begin, name_end - name_begin);
  m_attributes.clear();
  const size_t size = m_input.size();
  const char* data = m_input.data();
  size_t at = name_end;
  // Each round either finishes the tag or reads one attribute and leaves `at` just behind its
  // closing quote.
  while (true) {
    const size_t after_space = skip_space(at);
    if (after_space >= size) {
      return fail(fmt::format("unterminated tag <{}> at byte {}", shown(name), begin));
    }
    const char c = data[after_space];
    if (c == '>' || c == '/') {
      if (c == '/' && (after_space + 1 >= size || data[after_space + 1] != '>')) {
        return fail(fmt::format("malformed tag <{}> at byte {}", shown(name), begin));
      }
      // Runs before m_pos and m_open change, so a refused tag leaves no trace in the open stack.
      if (const auto repeated = repeated_attribute()) {
        return fail(fmt::format("repeated attribute {} in <{}> at byte {}", shown(*repeated),
                                shown(name), begin));
      }
      Token token;
      token.kind = c == '>' ? TokenKind::StartTag : TokenKind::EmptyTag;
      m_pos = after_space + (c == '>' ? 1 : 2);
      token.name = name;
      token.local_name = m_input.substr(local, name_end - local);
      token.text = m_input.substr(begin, m_pos - begin);
      token.attributes = m_attributes;
      token.offset = begin;
      // An empty tag is not pushed, and no EndTag follows it; whoever reads the tokens has to
      // treat it as opened and closed at once.
      if (token.kind == TokenKind::StartTag) {
        m_open.push_back(name);
      }
      return token;
    }
    // No white space was skipped, so something touches the tag name or the previous value, as in
    // <a b="1"c="2">.
    if (after_space == at) {
      return fail(fmt::format("malformed tag <{}> at byte {}", shown(name), begin));
    }
    size_t attr_local = 0;
    const size_t attr_end = read_name(after_space, attr_local);
    if (attr_end == after_space) {
      return fail(fmt::format("malformed attribute in <{}> at byte {}", shown(name), begin));
    }
    const std::string_view attr_name = m_input.substr(after_space, attr_end - after_space);
    size_t pos = skip_space(attr_end);
    if (pos >= size || data[pos] != '=') {
      return fail(fmt::format("attribute {} without a value in <{}> at byte {}", shown(attr_name),
                              shown(name), begin));
    }
    pos = skip_space(pos + 1);
    if (pos >= size || (data[pos] != '"' && data[pos] != '\'')) {
      return fail(fmt::format("unquoted value of attribute {} in <{}> at byte {}", shown(attr_name),
                              shown(name), begin));
    }
    const char quote = data[pos];
    size_t close = pos + 1;
    uint8_t classes = 0;
    // Only the same quote character ends the value; the other quote and '>' may stand inside it.
    // The classes of all its bytes are collected on the way, which saves a second pass for
    // `plain`.
    while (close < size && data[close] != quote) {
      classes |= class_of(data[close]);
      ++close;
    }
    if (close >= size) {
      return fail(fmt::format("unterminated value of attribute {} in <{}> at byte {}",
                              shown(attr_name), shown(name), begin));
    }
    RawAttribute attribute;
    attribute.name = attr_name;
    attribute.local_name = m_input.substr(attr_local, attr_end - attr_local);
    attribute.value = m_input.substr(pos + 1, close - pos - 1);
    attribute.plain = (classes & kSpecial) == 0;
    m_attributes.push_back(attribute);
    at = close + 1;
  }
}

}  // namespace wexo_upnp::xml
