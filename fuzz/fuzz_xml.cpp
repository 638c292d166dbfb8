// The tokenizer, the element tree and its searches on arbitrary bytes, plus two round trips that
// must hold for any text: escaped character data and escaped attribute values read back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "upnp/xml.h"
#include "upnp/xml_tokenizer.h"

namespace {

void check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

// Tests that a view points into the input instead of at a copy. Empty views pass first, because
// their pointer may be null or lie elsewhere.
bool inside(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void tokenize(std::string_view input) {
  wexo_upnp::xml::Tokenizer tokenizer(input);
  while (true) {
    const wexo_upnp::xml::Token token = tokenizer.next();
    if (token.kind == wexo_upnp::xml::TokenKind::End) {
      return;
    }
    if (token.kind == wexo_upnp::xml::TokenKind::Error) {
      check(!tokenizer.error().empty());
      // An error must be final: asking for another token after it has to report Error again, not
      // resume in the middle of the input.
      check(tokenizer.next().kind == wexo_upnp::xml::TokenKind::Error);
      return;
    }
    check(inside(token.name, input) && inside(token.text, input));
    for (const auto& attribute : token.attributes) {
      check(inside(attribute.name, input) && inside(attribute.value, input));
    }
  }
}

void walk(const wexo_upnp::xml::Element& root) {
  // Every element once, without recursion; find_all on the root's name must agree.
  std::vector<wexo_upnp::xml::Element> pending{root};
  // The count includes the root itself, so find_all must too: for <a><b><a/></b></a> both sides
  // give 2.
  size_t named_like_root = 0;
  while (!pending.empty()) {
    // The element is copied before pop_back, which would leave a reference to it dangling.
    const wexo_upnp::xml::Element element = pending.back();
    pending.pop_back();
    if (element.name() == root.name()) {
      ++named_like_root;
    }
    for (const auto& attribute : element.attributes()) {
      check(element.attr(attribute.name).has_value());
    }
    (void)element.child_texts();
    (void)element.child_text("a");
    for (const wexo_upnp::xml::Element child : element.children()) {
      pending.push_back(child);
    }
  }
  check(root.find_all(root.name()).size() == named_like_root);
  // A search starts at the element it is called on, so the root is its own first match.
  check(root.find(root.name()) == root);
  (void)root.find("ZoneGroups");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  tokenize(input);
  const wexo_upnp::xml::ParseResult document = wexo_upnp::xml::parse(input);
  if (document) {
    walk(document->root());
  } else {
    check(!document.error().message().empty());
  }

  const std::string escaped = wexo_upnp::xml::escape(input);
  const auto text = wexo_upnp::xml::parse("<a>" + escaped + "</a>");
  // The text must come back byte for byte, carriage returns included. The ok() test goes first
  // because a failed result has no document to read.
  check(text.ok() && text->root().text() == input);
  const auto attribute = wexo_upnp::xml::parse("<a v=\"" + escaped + "\"/>");
  check(attribute.ok());
  // Attribute values come back with each tab, line feed and carriage return as one space, so the
  // expected value is built the same way: "a\r\nb" becomes a and b with two spaces between them.
  std::string normalised(input);
  for (char& c : normalised) {
    if (c == '\t' || c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  check(attribute->root().attr("v") == normalised);
  return 0;
}
