/*
 * Parses short literal documents and compares what the resulting tree reports with expected
 * values. Inputs that should parse mostly go through a helper that hands back the document, while
 * tests about the result itself call the parser directly. From the root, elements are reached as
 * direct children or by a search of the subtree, and their text and attributes are read.
 */
#include "upnp/xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wexo_upnp::xml {
namespace {

// A failed parse is recorded as a non-fatal failure, and a one-element document is returned so
// that the caller never reads the value of a failed result.
Document parsed(std::string_view text) {
  ParseResult result = parse(text);
  if (!result) {
    ADD_FAILURE() << text << ": " << result.error().display();
    return std::move(parse("<failed/>")).value();
  }
  return std::move(result).value();
}

TEST(Xml, TextOfLeavesAndParents) {
  // References that name no usable character stay as written: a capital X, the surrogate D800, a
  // value above 10FFFF, missing digits, a minus sign. 4294967296 is 2 to the 32nd, which would
  // wrap to 0 in 32 bits. A plus sign is accepted, so &#+65; gives A.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"<a> x </a>", " x "},              // a leaf keeps its white space
      {"<a> x <b/> y </a>", "x  y"},      // an element with children has its joined text trimmed
      {"<a>\u3000x<b/>\u00a0</a>", "x"},  // Unicode white space
      {"<a>&amp;&#65;&#x42;&foo;</a>", "&AB&foo;"},
      {"<a>&#X41;</a>", "&#X41;"},
      {"<a>&#xD800;</a>", "&#xD800;"},
      {"<a>&#x110000;&#4294967296;&#x;&#;&#-1;</a>", "&#x110000;&#4294967296;&#x;&#;&#-1;"},
      {"<a>&#+65;&#x+42;&#x1F600;&#xe9;</a>", "AB\U0001F600\u00e9"},
      {"<a>&lt;&gt;&apos;&quot;</a>", "<>'\""},
      {"<a><![CDATA[<b>]]></a>", "<b>"},
      {"<a>1<![CDATA[\r\n2]]>3</a>", "1\r\n23"},
      {"<a/>", ""},
      {"<a></a>", ""},
  };
  for (const auto& [input, text] : cases) {
    const Document document = parsed(input);
    EXPECT_EQ(document.root().text(), text) << input;
  }
}

TEST(Xml, CDataIsNoChild) {
  const Document document = parsed("<a><![CDATA[<b>]]></a>");
  EXPECT_FALSE(document.root().has_children());
  EXPECT_EQ(document.size(), 1u);
}

// The name is what follows the last colon, so u:A:b becomes b. Of the four attributes only s:x is
// left; p:xmlns goes too, although its prefix is an ordinary one.
TEST(Xml, NamesLoseTheirPrefixAndNamespaceDeclarationsAreDropped) {
  const Document document = parsed(
      "<s:Envelope xmlns:s=\"urn:s\" s:x=\"1\" xmlns=\"urn:d\" "
      "p:xmlns=\"z\"><u:A:b/></s:Envelope>");
  const Element root = document.root();
  EXPECT_EQ(root.name(), "Envelope");
  ASSERT_EQ(root.attributes().size(), 1u);
  EXPECT_EQ(root.attributes()[0].name, "x");
  EXPECT_EQ(root.attributes()[0].value, "1");
  EXPECT_EQ(root.child("b")->name(), "b");
}

TEST(Xml, AttributeValues) {
  // Each literal tab, LF or CR becomes one space, so CR LF becomes two. One unknown reference
  // leaves the entire value raw, which is why the tab after &foo; survives.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"<a v=\"x\ty\nz\r\"/>", "x y z "},
      {"<a v=\"a\r\nb\"/>", "a  b"},
      {"<a v=\"&lt;&amp;&#65;&#x42;&#10;\"/>", "<&AB\n"},  // a reference to LF is kept as LF
      {"<a v=\"&foo; x\ty\"/>", "&foo; x\ty"},             // not normalisable: kept raw
      {"<a v=\"a & b\"/>", "a & b"},
      {"<a v=\"&#X41;\"/>", "&#X41;"},
      {"<a v=\"&#xD800;\"/>", "&#xD800;"},
      {"<a v='\"'/>", "\""},
      {"<a v=\"\"/>", ""},
  };
  for (const auto& [input, value] : cases) {
    const Document document = parsed(input);
    EXPECT_EQ(document.root().attr("v"), value) << input;
  }
}

// p:v and q:v differ as written, so they do not count as repeated, yet both are stored as v.
TEST(Xml, AttrTakesTheFirstOfALocalName) {
  const Document document = parsed("<a p:v='1' q:v='2' w='3'/>");
  EXPECT_EQ(document.root().attr("v"), "1");
  EXPECT_EQ(document.root().attr("w"), "3");
  EXPECT_EQ(document.root().attr("p:v"), std::nullopt);
  EXPECT_EQ(document.root().attr("missing"), std::nullopt);
}

TEST(Xml, Failures) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "no root element"},
      {"  \n", "no root element"},
      {"<!-- c --><?pi x?>", "no root element"},
      {"<a><b></b>", "no root element"},  // root never closed
      {"<a></b>", "mismatched end tag </b> at byte 3, expected </a>"},
      {"<a x='1' x='2'/>", "repeated attribute x in <a> at byte 0"},
      {"<a><b x/></a>", "attribute x without a value in <b> at byte 3"},
  };
  for (const auto& [input, message] : cases) {
    const ParseResult result = parse(input);
    ASSERT_FALSE(result) << input;
    EXPECT_EQ(result.error().message(), message) << input;
    EXPECT_EQ(result.error().display(), "xml: " + std::string(message));
  }
}

// Markup after the root's end is not judged, so a stray end tag or bad reference there does not
// fail the parse. Text before the root does not end up in the root's text.
TEST(Xml, ReadingStopsAtTheRootsEnd) {
  const std::string_view cases[] = {"<a/><b>", "<a></a>garbage<", "<a/></x>", "text<a/>",
                                    "<?xml version='1.0'?>\n<!DOCTYPE a>\n<a/>&bad"};
  for (const std::string_view input : cases) {
    const ParseResult result = parse(input);
    ASSERT_TRUE(result) << input << ": " << result.error().display();
    EXPECT_EQ(result->root().name(), "a");
    EXPECT_EQ(result->root().text(), "");
    EXPECT_EQ(result->size(), 1u);
  }
}

// Expanding y would give five times the ten characters of x, 50 in all.
TEST(Xml, DtdEntitiesAreNeverExpanded) {
  const Document document = parsed(
      "<!DOCTYPE a [<!ENTITY x \"xxxxxxxxxx\"><!ENTITY y \"&x;&x;&x;&x;&x;\">]><a v='&y;'>&y;</a>");
  EXPECT_EQ(document.root().text(), "&y;");
  EXPECT_EQ(document.root().attr("v"), "&y;");
}

TEST(Xml, FindWalksPreOrderFromTheElementItself) {
  // "x" at depths 1, 3 and 2 in document order.
  const Document document = parsed("<r><x i='1'/><a><b><x i='2'/></b></a><c><x i='3'/></c></r>");
  const Element root = document.root();
  EXPECT_EQ(root.find("r"), root);
  const std::vector<Element> all = root.find_all("x");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].attr("i"), "1");
  EXPECT_EQ(all[1].attr("i"), "2");
  EXPECT_EQ(all[2].attr("i"), "3");
  EXPECT_EQ(root.find("x")->attr("i"), "1");
  EXPECT_EQ(root.find("missing"), std::nullopt);
  EXPECT_TRUE(root.find_all("missing").empty());

  // A search below an element stays inside its subtree.
  const Element a = *root.child("a");
  EXPECT_EQ(a.find("x")->attr("i"), "2");
  // The next x in document order lies under c, so a search running past the end of this subtree
  // would count two.
  EXPECT_EQ(a.find_all("x").size(), 1u);
  EXPECT_EQ(a.find("c"), std::nullopt);
  EXPECT_EQ(root.child("b"), std::nullopt);  // only direct children
}

TEST(Xml, ChildTexts) {
  const Document document = parsed("<r><A>1</A><B> 2 </B><A>3</A><C><D/>x</C></r>");
  const auto texts = document.root().child_texts();
  // For a repeated name the map keeps the last value, while child_text returns the first. Only
  // child_text trims, so B keeps its spaces here.
  EXPECT_EQ(texts, (std::map<std::string, std::string, std::less<>>{
                       {"A", "3"}, {"B", " 2 "}, {"C", "x"}}));
  EXPECT_EQ(document.root().child_text("B"), "2");
  EXPECT_EQ(document.root().child_text("A"), "1");
  EXPECT_EQ(document.root().child_text("missing"), "");
}

TEST(Xml, ChildrenInDocumentOrder) {
  const Document document = parsed("<r><a/>t<b><x/></b><c/></r>");
  std::string names;
  for (const Element child : document.root().children()) {
    names += child.name();
  }
  EXPECT_EQ(names, "abc");
}

TEST(Xml, ElementsStayValidWhenTheDocumentMoves) {
  ParseResult result = parse("<r><a>t</a></r>");
  ASSERT_TRUE(result);
  // Taken before the move and used after it, so an element must not depend on the address of the
  // Document object.
  const Element a = *result->root().child("a");
  const Document moved = std::move(result).value();
  EXPECT_EQ(a.text(), "t");
  EXPECT_EQ(moved.root().child("a"), a);
}

TEST(Xml, DeepNestingNeitherCrashesParseNorSearchNorTeardown) {
  constexpr size_t kDepth = 1'000'000;
  std::string text;
  // Each level takes three bytes to open and four to close; the 11 bytes of the leaf element fit
  // in the spare 16.
  text.reserve(kDepth * 7 + 16);
  for (size_t i = 0; i < kDepth; ++i) {
    text += "<a>";
  }
  text += "<b>leaf</b>";
  for (size_t i = 0; i < kDepth; ++i) {
    text += "</a>";
  }
  {
    // The document dies at the end of this block, so its teardown is tested too. One stack frame
    // per level in any of these steps could exhaust the stack.
    const ParseResult result = parse(text);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->size(), kDepth + 1);
    EXPECT_EQ(result->root().find("b")->text(), "leaf");
    EXPECT_EQ(result->root().find_all("a").size(), kDepth);
    EXPECT_EQ(result->root().find("missing"), std::nullopt);
  }
  // Unclosed: fails after building a million open elements.
  text.resize(kDepth * 3);
  EXPECT_EQ(parse(text).error().message(), "no root element");
}

TEST(Xml, Escape) {
  EXPECT_EQ(escape("a<b & 'c' \"d\" > e\u00e9\n"),
            "a&lt;b &amp; &apos;c&apos; &quot;d&quot; &gt; e\u00e9\n");
  EXPECT_EQ(escape(""), "");
  // What escape writes reads back as the same text.
  const std::string text = "<&>\"' x";
  // The input string is gone after this statement, so the checks below need a document that does
  // not refer back to it.
  const ParseResult result = parse("<a v=\"" + escape(text) + "\">" + escape(text) + "</a>");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->root().text(), text);
  EXPECT_EQ(result->root().attr("v"), text);
}

}  // namespace
}  // namespace wexo_upnp::xml
