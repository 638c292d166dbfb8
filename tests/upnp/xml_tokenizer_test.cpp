/*
 * Pulls tokens from the tokenizer one call at a time and compares them, in a compact one-line
 * form, with expected strings. The stream finishes with an end token or an error token, and the
 * error's message is then read from the tokenizer itself. Table tests cover the accepted input and
 * the malformed input; the rest call the tokenizer directly to check its state after an error, the
 * length of messages and large numbers of attributes.
 */
#include "upnp/xml_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wexo_upnp::xml {
namespace {

// Renders the tokens of an input as one line, e.g. "S(a x=1) T(hi) E(a) $".
std::string render(std::string_view input) {
  Tokenizer tokenizer(input);
  std::string out;
  while (true) {
    const Token token = tokenizer.next();
    switch (token.kind) {
      case TokenKind::StartTag:
      case TokenKind::EmptyTag:
        out += token.kind == TokenKind::StartTag ? "S(" : "M(";
        out += token.name;
        for (const RawAttribute& attribute : token.attributes) {
          out += " " + std::string(attribute.name) + "=" + std::string(attribute.value);
        }
        out += ") ";
        break;
      case TokenKind::EndTag:
        out += "E(" + std::string(token.name) + ") ";
        break;
      case TokenKind::Text:
        out += "T(" + std::string(token.text) + ") ";
        break;
      case TokenKind::CData:
        out += "C(" + std::string(token.text) + ") ";
        break;
      case TokenKind::Reference:
        out += "R(" + std::string(token.name) + ") ";
        break;
      case TokenKind::End:
        return out + "$";
      case TokenKind::Error:
        return out + "!" + tokenizer.error();
    }
  }
}

TEST(Tokenizer, Tokens) {
  // A reference in text is a token of its own, without its & and semicolon, while one inside an
  // attribute value stays part of that value. Comments and processing instructions yield no token.
  // Input that ends with an element still open, such as b in the second case, still ends in $
  // here.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"<a x='1' y = \"2\">hi</a>", "S(a x=1 y=2) T(hi) E(a) $"},
      {"<a/><b >", "M(a) S(b) $"},
      {"<s:a s:x=\"&lt;\"></s:a >", "S(s:a s:x=&lt;) E(s:a) $"},
      {"<a>x&amp;y&#65;&foo;</a>", "S(a) T(x) R(amp) T(y) R(#65) R(foo) E(a) $"},
      {"<a><![CDATA[<b>&amp;]]></a>", "S(a) C(<b>&amp;) E(a) $"},
      {"<?xml version=\"1.0\"?><!-- c --><a><?pi x?><!-- <b> --></a>", "S(a) E(a) $"},
      {"<a>1 > 0 ]]> \r\n</a>", "S(a) T(1 > 0 ]]> \r\n) E(a) $"},
      {"<a x='<'/>", "M(a x=<) $"},
      {"<a>&;</a>", "S(a) R() E(a) $"},
      // A DTD is skipped whole, quoted '>' and ']' and comments included; nothing in it is used.
      {"<!DOCTYPE a [<!ENTITY e \"]>\"><!-- ]> --><?p ]>?>]><a>&e;</a>", "S(a) R(e) E(a) $"},
      {"", "$"},
      {"text", "T(text) $"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(render(input), expected) << input;
  }
}

TEST(Tokenizer, WellFormednessErrors) {
  // The byte is where the offending markup starts, not where reading failed. In the case with a &
  // b, the start tag fills bytes 0 to 2, the text bytes 3 and 4, and the ampersand is at 5. Errors
  // in attributes give the position of their tag. End tags are matched on the full name, so a:x is
  // not closed by x.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"<a></b>", "S(a) !mismatched end tag </b> at byte 3, expected </a>"},
      {"<a:x></x>", "S(a:x) !mismatched end tag </x> at byte 5, expected </a:x>"},
      {"</a>", "!end tag </a> at byte 0 closes no open element"},
      {"<a x='1' x='2'/>", "!repeated attribute x in <a> at byte 0"},
      {"<a x/>", "!attribute x without a value in <a> at byte 0"},
      {"<a x=1/>", "!unquoted value of attribute x in <a> at byte 0"},
      {"<a x='1/>", "!unterminated value of attribute x in <a> at byte 0"},
      {"<a x='1'y='2'/>", "!malformed tag <a> at byte 0"},
      {"<a / >", "!malformed tag <a> at byte 0"},
      {"<a", "!unterminated tag <a> at byte 0"},
      {"< a>", "!malformed markup: '<' not followed by a name at byte 0"},
      {"<1>", "!malformed markup: '<' not followed by a name at byte 0"},
      {"<a></>", "S(a) !malformed end tag at byte 3"},
      {"<a></a x>", "S(a) !malformed end tag </a> at byte 3"},
      {"<a></a", "S(a) !unterminated end tag </a> at byte 3"},
      {"<a>&amp</a>", "S(a) !unescaped '&' or unterminated reference at byte 3"},
      {"<a>a & b;</a>", "S(a) T(a ) !unescaped '&' or unterminated reference at byte 5"},
      {"<!-- x", "!unterminated comment at byte 0"},
      {"<a><![CDATA[x</a>", "S(a) !unterminated CDATA section at byte 3"},
      {"<?xml", "!unterminated processing instruction at byte 0"},
      {"<!DOCTYPE a [ ", "!unterminated document type declaration at byte 0"},
      {"<!ELEMENT a>", "!malformed markup '<!' at byte 0"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(render(input), expected) << input;
  }
}

TEST(Tokenizer, ErrorIsSticky) {
  Tokenizer tokenizer("<a></b><c>");
  EXPECT_EQ(tokenizer.next().kind, TokenKind::StartTag);
  EXPECT_EQ(tokenizer.next().kind, TokenKind::Error);
  // The start tag of c is still unread, but a further call neither goes on to it nor changes the
  // message.
  EXPECT_EQ(tokenizer.next().kind, TokenKind::Error);
  EXPECT_EQ(tokenizer.error(), "mismatched end tag </b> at byte 3, expected </a>");
}

TEST(Tokenizer, LongNamesAreCutInMessages) {
  // Of the 1000 characters, the message shows the first 64 followed by three dots.
  const std::string name(1000, 'n');
  const std::string input = "<a></" + name + ">";
  Tokenizer tokenizer(input);
  (void)tokenizer.next();
  (void)tokenizer.next();
  EXPECT_EQ(tokenizer.error(),
            "mismatched end tag </" + name.substr(0, 64) + "...> at byte 3, expected </a>");
}

TEST(Tokenizer, ManyAttributesAreCheckedForRepeats) {
  std::string tag = "<a";
  for (int i = 0; i < 5000; ++i) {
    tag += " n" + std::to_string(i) + "='v'";
  }
  // The unfinished tag is completed twice, each time into a named string that outlives its
  // tokenizer.
  const std::string distinct_input = tag + "/>";
  Tokenizer distinct(distinct_input);
  const Token token = distinct.next();
  ASSERT_EQ(token.kind, TokenKind::EmptyTag);
  EXPECT_EQ(token.attributes.size(), 5000u);

  // The names run from n0 to n4999, so this one repeats an attribute hundreds of places back,
  // which a check of neighbours alone would miss.
  const std::string repeated_input = tag + " n4321='w'/>";
  Tokenizer repeated(repeated_input);
  EXPECT_EQ(repeated.next().kind, TokenKind::Error);
  EXPECT_EQ(repeated.error(), "repeated attribute n4321 in <a> at byte 0");
}

}  // namespace
}  // namespace wexo_upnp::xml
