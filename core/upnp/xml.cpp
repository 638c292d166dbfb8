/*
 * Parses XML into a flat, read-only tree, answers lookups on it and escapes text for output.
 * Builder pulls tokens, appends each element to one node array in document order and links nodes
 * by index. Names and texts are views into the tree's own copy of the input, into its arena or
 * into literals, so an Element is usable only while its tree lives. Each closed node records the
 * index just past its last descendant, which makes a subtree one contiguous range for find and
 * find_all to scan. Building ends as soon as the root closes; anything after it is not read.
 */
#include "upnp/xml.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "model/text.h"
#include "upnp/xml_tokenizer.h"

namespace wexo_upnp::xml {

namespace detail {

// Hands out consecutive pieces of a block, without alignment, so it suits characters only. When
// the rest is too small it is abandoned: with 100 bytes left, a request for 200 opens a block of
// 8192 and leaves 7992. A request above 8192 gets a block of its own size. Earlier pieces never
// move, because a growing m_blocks relocates only the pointers, and the views in the tree rely on
// that.
char* Arena::allocate(size_t size) {
  constexpr size_t kBlock = 8192;
  if (size > m_left) {
    const size_t block = std::max(size, kBlock);
    m_blocks.push_back(std::make_unique<char[]>(block));
    m_next = m_blocks.back().get();
    m_left = block;
  }
  char* out = m_next;
  m_next += size;
  m_left -= size;
  return out;
}

}  // namespace detail

namespace {

using detail::kNone;

// Hexadecimal digits of either case with one optional leading '+', no overflow of 32 bits.
std::optional<uint32_t> parse_hex_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  // Tested after the sign is removed, so a lone "+" is refused as well.
  if (text.empty()) {
    return std::nullopt;
  }
  uint32_t value = 0;
  for (const char c : text) {
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Above 0x0FFFFFFF the shift by four would push bits out of the top. Leading zeros do no harm,
    // however many there are.
    if (value > (std::numeric_limits<uint32_t>::max() >> 4)) {
      return std::nullopt;
    }
    value = (value << 4) | digit;
  }
  return value;
}

// Writes the UTF-8 form of a Unicode scalar value; returns its length.
size_t encode_utf8(uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Expects the bare name, without '&' and ';'. The results are literals, so callers may keep the
// view without copying it.
std::optional<std::string_view> predefined_entity(std::string_view name) {
  if (name == "lt") {
    return "<";
  }
  if (name == "gt") {
    return ">";
  }
  if (name == "amp") {
    return "&";
  }
  if (name == "apos") {
    return "'";
  }
  if (name == "quot") {
    return "\"";
  }
  return std::nullopt;
}

// The code point of a character reference name ("#65", "#x41"); none when it does not read or
// is not a Unicode scalar value. Only a lower-case 'x' marks hexadecimal.
std::optional<uint32_t> character_reference(std::string_view name) {
  if (!name.starts_with('#')) {
    return std::nullopt;
  }
  const std::optional<uint32_t> cp = name.starts_with("#x") ? parse_hex_u32(name.substr(2))
                                                            : wexo_model::parse_u32(name.substr(1));
  // Shuts out surrogates and values past the Unicode range, which encode_utf8 would otherwise turn
  // into ill-formed UTF-8.
  if (!cp || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) {
    return std::nullopt;
  }
  return cp;
}

// Attribute-value normalisation: references replaced, tab/LF/CR turned into spaces. False when a
// reference cannot be replaced (the caller then keeps the raw value).
bool normalise_attribute(std::string_view raw, std::string& out) {
  // The caller reuses one buffer for all attributes, so the previous value has to go first.
  out.clear();
  size_t at = 0;
  while (at < raw.size()) {
    const char c = raw[at];
    if (c == '&') {
      const size_t semi = raw.find(';', at + 1);
      if (semi == std::string_view::npos) {
        return false;
      }
      const std::string_view name = raw.substr(at + 1, semi - at - 1);
      if (const auto entity = predefined_entity(name)) {
        out += *entity;
      } else if (const auto cp = character_reference(name)) {
        char buffer[4];
        // Appended directly, bypassing the white-space replacement below: a line feed written as
        // the reference "#10" stays a line feed, while a literal one becomes a space.
        out.append(buffer, encode_utf8(*cp, buffer));
      } else {
        return false;
      }
      at = semi + 1;
      continue;
    }
    out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
    ++at;
  }
  return true;
}

}  // namespace

// Holds the state of a single parse: the tree being filled, the chain of open elements with the
// root first, and the text pieces collected for them. On success the tree moves out into the
// Document, after which the builder is spent.
class Builder {
 public:
  static ParseResult parse(std::string_view input);

 private:
  struct Open {
    uint32_t node;
    // Lets the next sibling be linked without walking the child list; kNone until the first child
    // arrives.
    uint32_t last_child;
    uint32_t text_mark;  // where this element's text fragments start in m_fragments
  };

  explicit Builder(std::unique_ptr<detail::Tree> tree) : m_tree(std::move(tree)) {}

  uint32_t add_element(const Token& token);
  std::string_view copy(std::string_view text);
  std::string_view resolve(const Token& reference);
  std::string_view take_text(uint32_t mark);

  std::unique_ptr<detail::Tree> m_tree;
  std::vector<Open> m_stack;
  // One list shared by all open elements, used as a stack. A child's pieces lie above its parent's
  // and are removed when the child closes, which brings the parent's text from before and after
  // the child together.
  std::vector<std::string_view> m_fragments;
  // Overwritten by the next attribute that needs normalising, so its content must be copied into
  // the arena before a view of it is stored.
  std::string m_scratch;
};

std::string_view Builder::copy(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  char* out = m_tree->arena.allocate(text.size());
  std::memcpy(out, text.data(), text.size());
  return {out, text.size()};
}

// Appends the node and hangs it under the innermost open element. The node's end and text are not
// known yet; parse fills them in when the element closes.
uint32_t Builder::add_element(const Token& token) {
  auto& nodes = m_tree->nodes;
  auto& attributes = m_tree->attributes;
  const auto index = static_cast<uint32_t>(nodes.size());
  detail::Node node;
  node.name = token.local_name;
  node.attr_begin = static_cast<uint32_t>(attributes.size());
  for (const RawAttribute& raw : token.attributes) {
    // Namespace declarations are dropped: lookups go by local name, so nothing needs them later.
    if (raw.local_name == "xmlns" || raw.name.starts_with("xmlns:")) {
      continue;
    }
    std::string_view value = raw.value;
    // A plain value, or one with a reference that cannot be replaced, stays a view of the source;
    // only a normalised value costs arena space.
    if (!raw.plain && normalise_attribute(value, m_scratch)) {
      value = copy(m_scratch);
    }
    attributes.push_back({raw.local_name, value});
  }
  node.attr_count = static_cast<uint32_t>(attributes.size()) - node.attr_begin;
  // May reallocate the array, so parents and siblings are linked by index, and only afterwards.
  nodes.push_back(node);
  if (!m_stack.empty()) {
    Open& parent = m_stack.back();
    if (parent.last_child == kNone) {
      nodes[parent.node].first_child = index;
    } else {
      nodes[parent.last_child].next_sibling = index;
    }
    parent.last_child = index;
  }
  return index;
}

std::string_view Builder::resolve(const Token& reference) {
  if (const auto entity = predefined_entity(reference.name)) {
    return *entity;
  }
  if (const auto cp = character_reference(reference.name)) {
    char buffer[4];
    // The bytes sit in a local buffer and must move to the arena before their view is returned.
    return copy({buffer, encode_utf8(*cp, buffer)});
  }
  // An unknown entity does not fail the parse; the token's own text stands in for it.
  return reference.text;
}

// Takes the pieces from mark upwards as one string and drops them from the list. No piece gives an
// empty text, and a single one is returned as it is, without a copy. If "a" precedes a child and
// "c" follows it, the child has already removed its own pieces, and the parent receives "ac".
std::string_view Builder::take_text(uint32_t mark) {
  const size_t count = m_fragments.size() - mark;
  std::string_view text;
  if (count == 1) {
    text = m_fragments[mark];
  } else if (count > 1) {
    size_t total = 0;
    for (size_t i = mark; i < m_fragments.size(); ++i) {
      total += m_fragments[i].size();
    }
    char* out = m_tree->arena.allocate(total);
    text = {out, total};
    for (size_t i = mark; i < m_fragments.size(); ++i) {
      std::memcpy(out, m_fragments[i].data(), m_fragments[i].size());
      out += m_fragments[i].size();
    }
  }
  m_fragments.resize(mark);
  return text;
}

ParseResult Builder::parse(std::string_view input) {
  // Every element needs at least four characters, so under this bound 32-bit node indices cannot
  // overflow or collide with kNone.
  if (input.size() >= detail::kNone) {
    return XmlError("document too large");
  }
  auto tree = std::make_unique<detail::Tree>();
  // The tree keeps its own copy, so the caller's text may go away once parsing is done.
  tree->source = std::make_unique_for_overwrite<char[]>(input.size());
  if (!input.empty()) {
    std::memcpy(tree->source.get(), input.data(), input.size());
  }
  // Stays valid when the tree moves into the builder and later the Document, since only the owning
  // pointer changes hands, not the buffer.
  const std::string_view source(tree->source.get(), input.size());
  Builder builder(std::move(tree));
  auto& nodes = builder.m_tree->nodes;
  Tokenizer tokenizer(source);
  while (true) {
    const Token token = tokenizer.next();
    switch (token.kind) {
      case TokenKind::StartTag: {
        const uint32_t index = builder.add_element(token);
        builder.m_stack.push_back(
            {index, kNone, static_cast<uint32_t>(builder.m_fragments.size())});
        break;
      }
      case TokenKind::EmptyTag: {
        const uint32_t index = builder.add_element(token);
        // An empty element never enters the stack, so its range, just itself, is closed here.
        nodes[index].end = index + 1;
        if (builder.m_stack.empty()) {
          return Document(std::move(builder.m_tree));
        }
        break;
      }
      case TokenKind::EndTag: {
        if (builder.m_stack.empty()) {
          return XmlError("unbalanced end");
        }
        const Open open = builder.m_stack.back();
        builder.m_stack.pop_back();
        detail::Node& node = nodes[open.node];
        node.text = builder.take_text(open.text_mark);
        // With child elements present, surrounding white space is mostly indentation and is
        // trimmed. A leaf keeps its text exactly, blanks included.
        if (node.first_child != kNone) {
          node.text = wexo_model::trim_unicode(node.text);
        }
        // All descendants have been appended by now and nothing else has: a root at 0 with two
        // leaf children gets end 3.
        node.end = static_cast<uint32_t>(nodes.size());
        if (builder.m_stack.empty()) {
          return Document(std::move(builder.m_tree));
        }
        break;
      }
      case TokenKind::Text:
      case TokenKind::CData:
        // Text outside the root is ignored. Leaving out empty pieces helps take_text stay on its
        // path without a copy.
        if (!builder.m_stack.empty() && !token.text.empty()) {
          builder.m_fragments.push_back(token.text);
        }
        break;
      case TokenKind::Reference:
        if (!builder.m_stack.empty()) {
          builder.m_fragments.push_back(builder.resolve(token));
        }
        break;
      case TokenKind::End:
        return XmlError("no root element");
      case TokenKind::Error:
        return XmlError(tokenizer.error());
    }
  }
}

ParseResult parse(std::string_view text) {
  return Builder::parse(text);
}

// Searches the element itself first, then all its descendants in document order, so it can return
// the element it was called on.
std::optional<Element> Element::find(std::string_view name) const {
  const auto& nodes = m_tree->nodes;
  for (uint32_t i = m_index; i < nodes[m_index].end; ++i) {
    if (nodes[i].name == name) {
      return Element(m_tree, i);
    }
  }
  return std::nullopt;
}

// Matches nested inside other matches are included too, as the scan goes on through the whole
// subtree.
std::vector<Element> Element::find_all(std::string_view name) const {
  std::vector<Element> found;
  const auto& nodes = m_tree->nodes;
  for (uint32_t i = m_index; i < nodes[m_index].end; ++i) {
    if (nodes[i].name == name) {
      found.push_back(Element(m_tree, i));
    }
  }
  return found;
}

// Names are stored without their prefix, so of two attributes that differ only in prefix the first
// one wins.
std::optional<std::string_view> Element::attr(std::string_view name) const {
  for (const Attribute& attribute : attributes()) {
    if (attribute.name == name) {
      return attribute.value;
    }
  }
  return std::nullopt;
}

// Looks at direct children only, unlike find.
std::optional<Element> Element::child(std::string_view name) const {
  for (const Element element : children()) {
    if (element.name() == name) {
      return element;
    }
  }
  return std::nullopt;
}

// A missing child and an empty one both give an empty text; use child to tell them apart. The view
// points into the tree.
std::string_view Element::child_text(std::string_view name) const {
  const std::optional<Element> found = child(name);
  return found ? wexo_model::trim_unicode(found->text()) : std::string_view();
}

std::map<std::string, std::string, std::less<>> Element::child_texts() const {
  std::map<std::string, std::string, std::less<>> texts;
  for (const Element element : children()) {
    // The last of several children with the same name wins, and texts are copied untrimmed, unlike
    // in child_text.
    texts.insert_or_assign(std::string(element.name()), std::string(element.text()));
  }
  return texts;
}

// One pass over the input, so the ampersands it writes are not escaped again, but text that was
// escaped before gains a second layer. Going byte by byte is fine for UTF-8, whose multi-byte
// sequences contain no ASCII bytes.
std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace wexo_upnp::xml
