// A small XML tree for the parts of a workbook package that the platform layer reads and
// rewrites (sheets, the workbook part, relationships, styles). It keeps what a spreadsheet
// program wrote as it was: qualified names with their prefixes, namespace declarations as
// plain attributes, attribute order, comments, processing instructions and whitespace, so a
// part read and written again differs only in how characters are escaped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct XmlNode {
    enum class Type { Element, Text, CData, Comment, Instruction };

    Type type = Type::Element;
    // Element: the qualified name as written ("c", "x:c"); instruction: its target.
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    // Text, CDATA and comment: the characters (entities resolved); instruction: its data.
    std::string text;
    std::vector<XmlNode> children;

    static XmlNode element(std::string name);
    static XmlNode textNode(std::string text);

    // The name without its prefix: namespaces are told apart by the part they are found
    // in, not by prefix, since writers differ in the prefixes they choose.
    std::string_view localName() const;
    bool is(std::string_view local) const {
        return type == Type::Element && localName() == local;
    }

    // Attributes by qualified name.
    const std::string* attribute(std::string_view qualifiedName) const;
    void setAttribute(std::string_view qualifiedName, std::string value);
    void removeAttribute(std::string_view qualifiedName);
    // The value of the first attribute with that local name and some prefix (r:id, which
    // writers may prefix differently); nullptr when there is none.
    const std::string* prefixedAttribute(std::string_view local) const;

    // The first child element with that local name; nullptr when there is none.
    XmlNode* child(std::string_view local);
    const XmlNode* child(std::string_view local) const;
    // Every character of the text and CDATA below this node, in document order.
    std::string innerText() const;
};

struct XmlDocument {
    XmlNode root;
    // Comments and processing instructions outside the root element.
    std::vector<XmlNode> before, after;
    bool standalone = false;
};

// Parses a whole part; nullopt when it is not well-formed XML.
std::optional<XmlDocument> parseXml(std::string_view bytes);
// Writes a document as UTF-8 with an XML declaration.
std::string writeXml(const XmlDocument& document);
