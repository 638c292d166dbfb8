#pragma once

// A small pull tokenizer for the XML the speakers send. It checks what the element tree relies on
// (tags well formed, end tags matching their start tags, attributes quoted and not repeated) and
// leaves the rest to the tree: text comes as written, references in text come as tokens of their
// own, and comments, processing instructions, the XML declaration and a document type
// declaration are skipped. Entities declared in a DTD are never expanded.
//
// It never recurses and never looks back: one pass over the input, with one stack of open tag
// names.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wexo_upnp::xml {

struct RawAttribute {
  std::string_view name;        // the qualified name, as written
  std::string_view local_name;  // the part of the name after its last ':'
  std::string_view value;       // between the quotes, as written
  bool plain = true;            // the value holds no '&', tab, line feed or carriage return
};

enum class TokenKind {
  StartTag,   // <a ...>
  EmptyTag,   // <a .../>, one token
  EndTag,     // </a>
  Text,       // character data as written, line ends untouched
  CData,      // the content of <![CDATA[...]]> without its markers
  Reference,  // &name; in character data
  End,        // the input is exhausted
  Error,      // the input is not well formed; see Tokenizer::error()
};

struct Token {
  TokenKind kind = TokenKind::End;
  // Tags: the qualified name. Reference: the text between '&' and ';'.
  std::string_view name;
  // StartTag and EmptyTag: the part of the name after its last ':'.
  std::string_view local_name;
  // Text and CData: the content. Reference: the whole "&name;". Tags: the whole tag.
  std::string_view text;
  // StartTag and EmptyTag: the attributes in document order. Valid until the next call of next().
  std::span<const RawAttribute> attributes;
  // Byte offset of the token in the input.
  size_t offset = 0;
};

class Tokenizer {
 public:
  // The input must outlive the tokenizer and every token it returns.
  explicit Tokenizer(std::string_view input) : m_input(input) {}

  // The next token. After an Error every further call returns Error again.
  Token next();

  // Why the input is not well formed (after an Error token).
  const std::string& error() const { return m_error; }

  // Number of elements opened and not yet closed.
  size_t depth() const { return m_open.size(); }

 private:
  Token fail(std::string message);
  Token text();
  Token reference();
  Token end_tag();
  Token start_tag();
  // Skips past `terminator`, searching from `from`; false when it does not occur.
  bool skip_past(size_t from, std::string_view terminator);
  bool skip_doctype();
  size_t read_name(size_t at, size_t& local) const;
  size_t skip_space(size_t at) const;
  std::optional<std::string_view> repeated_attribute();

  std::string_view m_input;
  size_t m_pos = 0;
  bool m_failed = false;
  std::string m_error;
  std::vector<std::string_view> m_open;
  std::vector<RawAttribute> m_attributes;
  std::vector<std::string_view> m_sorted;
};

}  // namespace wexo_upnp::xml
