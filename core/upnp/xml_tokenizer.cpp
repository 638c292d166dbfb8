#include "upnp/xml_tokenizer.h"

#include <fmt/format.h>

namespace wexo_upnp::xml {

namespace {

// Names in messages are cut short: they come from the peer and may be huge.
std::string shown(std::string_view name) {
  constexpr size_t kMax = 64;
  if (name.size() <= kMax) {
    return std::string(name);
  }
  return std::string(name.substr(0, kMax)) + "...";
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_name_start(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

bool is_name_char(char c) {
  return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Attribute lists up to this length are checked for repeats by a plain scan.
constexpr size_t kLinearRepeatCheck = 16;

}  // namespace

Token Tokenizer::fail(std::string message) {
  m_failed = true;
  m_error = std::move(message);
  Token token;
  token.kind = TokenKind::Error;
  token.offset = m_pos;
  return token;
}

size_t Tokenizer::skip_space(size_t at) const {
  while (at < m_input.size() && is_space(m_input[at])) {
    ++at;
  }
  return at;
}

// End of the name that starts at `at`; `at` itself when no name starts there.
size_t Tokenizer::read_name(size_t at) const {
  if (at >= m_input.size() || !is_name_start(m_input[at])) {
    return at;
  }
  ++at;
  while (at < m_input.size() && is_name_char(m_input[at])) {
    ++at;
  }
  return at;
}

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
    return fail(m_error);
  }
  while (true) {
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
    const std::string_view rest = m_input.substr(m_pos);
    if (rest.starts_with("<!--")) {
      if (!skip_past(m_pos + 4, "-->")) {
        return fail(fmt::format("unterminated comment at byte {}", m_pos));
      }
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      const size_t begin = m_pos + 9;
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
  token.name = m_input.substr(begin + 1, at - begin - 1);
  token.text = m_input.substr(begin, m_pos - begin);
  token.offset = begin;
  return token;
}

bool Tokenizer::skip_doctype() {
  // An internal subset may hold quoted texts, comments and processing instructions that contain
  // '>' or ']'; they are stepped over, never interpreted.
  size_t at = m_pos + 9;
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
  const size_t name_end = read_name(name_begin);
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
  if (m_open.empty()) {
    return fail(fmt::format("end tag </{}> at byte {} closes no open element", shown(name), begin));
  }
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

bool Tokenizer::is_repeated(std::string_view name, std::unordered_set<std::string_view>& seen) {
  if (m_attributes.size() < kLinearRepeatCheck) {
    for (const RawAttribute& attribute : m_attributes) {
      if (attribute.name == name) {
        return true;
      }
    }
    return false;
  }
  // A tag with very many attributes: a plain scan would be quadratic.
  if (seen.empty()) {
    for (const RawAttribute& attribute : m_attributes) {
      seen.insert(attribute.name);
    }
  }
  return !seen.insert(name).second;
}

Token Tokenizer::start_tag() {
  const size_t begin = m_pos;
  const size_t name_begin = begin + 1;
  const size_t name_end = read_name(name_begin);
  if (name_end == name_begin) {
    return fail(fmt::format("malformed markup: '<' not followed by a name at byte {}", begin));
  }
  const std::string_view name = m_input.substr(name_begin, name_end - name_begin);
  m_attributes.clear();
  std::unordered_set<std::string_view> seen;  // allocates only for tags with many attributes
  size_t at = name_end;
  const size_t size = m_input.size();
  while (true) {
    const size_t after_space = skip_space(at);
    if (after_space >= size) {
      return fail(fmt::format("unterminated tag <{}> at byte {}", shown(name), begin));
    }
    const char c = m_input[after_space];
    if (c == '>' || c == '/') {
      if (c == '/' && (after_space + 1 >= size || m_input[after_space + 1] != '>')) {
        return fail(fmt::format("malformed tag <{}> at byte {}", shown(name), begin));
      }
      Token token;
      token.kind = c == '>' ? TokenKind::StartTag : TokenKind::EmptyTag;
      m_pos = after_space + (c == '>' ? 1 : 2);
      token.name = name;
      token.text = m_input.substr(begin, m_pos - begin);
      token.attributes = m_attributes;
      token.offset = begin;
      if (token.kind == TokenKind::StartTag) {
        m_open.push_back(name);
      }
      return token;
    }
    if (after_space == at) {
      return fail(fmt::format("malformed tag <{}> at byte {}", shown(name), begin));
    }
    const size_t attr_end = read_name(after_space);
    if (attr_end == after_space) {
      return fail(fmt::format("malformed attribute in <{}> at byte {}", shown(name), begin));
    }
    const std::string_view attr_name = m_input.substr(after_space, attr_end - after_space);
    size_t pos = skip_space(attr_end);
    if (pos >= size || m_input[pos] != '=') {
      return fail(fmt::format("attribute {} without a value in <{}> at byte {}", shown(attr_name),
                              shown(name), begin));
    }
    pos = skip_space(pos + 1);
    if (pos >= size || (m_input[pos] != '"' && m_input[pos] != '\'')) {
      return fail(fmt::format("unquoted value of attribute {} in <{}> at byte {}", shown(attr_name),
                              shown(name), begin));
    }
    const size_t close = m_input.find(m_input[pos], pos + 1);
    if (close == std::string_view::npos) {
      return fail(fmt::format("unterminated value of attribute {} in <{}> at byte {}",
                              shown(attr_name), shown(name), begin));
    }
    if (is_repeated(attr_name, seen)) {
      return fail(fmt::format("repeated attribute {} in <{}> at byte {}", shown(attr_name),
                              shown(name), begin));
    }
    m_attributes.push_back({attr_name, m_input.substr(pos + 1, close - pos - 1)});
    at = close + 1;
  }
}

}  // namespace wexo_upnp::xml
