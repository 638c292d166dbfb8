#pragma once

// The element tree every UPnP body parser reads. `parse` turns a body into a Document; Element is
// a light handle into it, valid while the Document lives (moving the Document keeps it valid).
//
// Elements are stored in document (pre-order) order in one vector, so that an element's subtree
// is a contiguous range: building, searching and freeing never recurse, whatever the depth.
// Names are local names (the part after the last ':'); namespace declarations are dropped.

#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wexo_upnp::xml {

class XmlError {
 public:
  explicit XmlError(std::string message) : m_message(std::move(message)) {}
  const std::string& message() const { return m_message; }
  // "xml: {message}", the form the body parsers put into their errors.
  std::string display() const { return "xml: " + m_message; }
  bool operator==(const XmlError&) const = default;

 private:
  std::string m_message;
};

struct Attribute {
  std::string_view name;   // local name
  std::string_view value;  // normalised value, or the raw value when it cannot be normalised
};

namespace detail {

inline constexpr uint32_t kNone = UINT32_MAX;

struct Node {
  std::string_view name;
  std::string_view text;
  uint32_t first_child = kNone;
  uint32_t next_sibling = kNone;
  uint32_t end = 0;  // one past the last node of this element's subtree
  uint32_t attr_begin = 0;
  uint32_t attr_count = 0;
};

// Stable storage for texts that are not slices of the source (joined or resolved texts).
class Arena {
 public:
  char* allocate(size_t size);

 private:
  std::vector<std::unique_ptr<char[]>> m_blocks;
  char* m_next = nullptr;
  size_t m_left = 0;
};

struct Tree {
  std::unique_ptr<char[]> source;
  std::vector<Node> nodes;
  std::vector<Attribute> attributes;
  Arena arena;
};

}  // namespace detail

class Element;

// The direct children of an element, in document order.
class Children {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Element;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Element;

    iterator() = default;
    Element operator*() const;
    iterator& operator++() {
      m_index = m_tree->nodes[m_index].next_sibling;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& other) const { return m_index == other.m_index; }

   private:
    friend class Children;
    iterator(const detail::Tree* tree, uint32_t index) : m_tree(tree), m_index(index) {}
    const detail::Tree* m_tree = nullptr;
    uint32_t m_index = detail::kNone;
  };

  iterator begin() const { return {m_tree, m_first}; }
  iterator end() const { return {m_tree, detail::kNone}; }
  bool empty() const { return m_first == detail::kNone; }

 private:
  friend class Element;
  Children(const detail::Tree* tree, uint32_t first) : m_tree(tree), m_first(first) {}
  const detail::Tree* m_tree;
  uint32_t m_first;
};

class Element {
 public:
  // Local name of the tag.
  std::string_view name() const { return node().name; }
  // The character data directly inside the element (text, CDATA, resolved references) joined in
  // document order; trimmed of white space only when the element has child elements.
  std::string_view text() const { return node().text; }
  // Attributes in document order, namespace declarations left out.
  std::span<const Attribute> attributes() const {
    return {m_tree->attributes.data() + node().attr_begin, node().attr_count};
  }
  Children children() const { return {m_tree, node().first_child}; }
  bool has_children() const { return node().first_child != detail::kNone; }

  // The first element named `name` in a depth-first pre-order walk that starts with this element.
  std::optional<Element> find(std::string_view name) const;
  // Every element named `name` in that walk, this element included, in walk order.
  std::vector<Element> find_all(std::string_view name) const;
  // The value of the first attribute with that local name.
  std::optional<std::string_view> attr(std::string_view name) const;
  // The first direct child with that name.
  std::optional<Element> child(std::string_view name) const;
  // The text of `child(name)` trimmed of Unicode white space; empty when there is no such child.
  std::string_view child_text(std::string_view name) const;
  // Each direct child's name to its untrimmed text; of two children with one name the later wins.
  std::map<std::string, std::string, std::less<>> child_texts() const;

  // Same element of the same document.
  bool operator==(const Element&) const = default;

 private:
  friend class Document;
  friend class Children::iterator;
  Element(const detail::Tree* tree, uint32_t index) : m_tree(tree), m_index(index) {}
  const detail::Node& node() const { return m_tree->nodes[m_index]; }

  const detail::Tree* m_tree;
  uint32_t m_index;
};

inline Element Children::iterator::operator*() const {
  return Element(m_tree, m_index);
}

// A parsed document: owns the copy of the source and every element.
class Document {
 public:
  Element root() const { return Element(m_tree.get(), 0); }
  // Number of elements in the document.
  size_t size() const { return m_tree->nodes.size(); }

 private:
  friend class Builder;
  explicit Document(std::unique_ptr<detail::Tree> tree) : m_tree(std::move(tree)) {}
  std::unique_ptr<detail::Tree> m_tree;
};

// A Document or the reason the text did not parse.
class [[nodiscard]] ParseResult {
 public:
  ParseResult(Document document) : m_v(std::move(document)) {}
  ParseResult(XmlError error) : m_v(std::move(error)) {}

  bool ok() const { return m_v.index() == 0; }
  explicit operator bool() const { return ok(); }
  const Document& value() const& { return std::get<0>(m_v); }
  Document&& value() && { return std::get<0>(std::move(m_v)); }
  const Document* operator->() const { return &value(); }
  const Document& operator*() const& { return value(); }
  const XmlError& error() const { return std::get<1>(m_v); }

 private:
  std::variant<Document, XmlError> m_v;
};

// Parses UTF-8 text into its element tree. Reading stops at the root's end tag; anything after
// it is never looked at. Text and references before the root are dropped.
ParseResult parse(std::string_view text);

// The text as XML character data: & < > " ' become entity references, nothing else changes.
std::string escape(std::string_view text);

}  // namespace wexo_upnp::xml
