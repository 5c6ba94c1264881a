// The XML tree of workbook parts (see workbookxml.h): read with Qt's stream reader without
// namespace processing, so prefixes and declarations come through untouched, and written
// by hand, so nothing is renamed or reordered on the way out.
#include "workbookxml.h"

#include <QXmlStreamReader>

namespace {

// Qt's toStdString encodes as UTF-8, so every name, value and text in the tree is held as UTF-8.
std::string toUtf8(QStringView text) { return text.toString().toStdString(); }

// Ampersand, less-than and greater-than are always escaped, while a double quote, line feed or tab
// is escaped only inside an attribute value; for example a"b followed by a line feed becomes
// a&quot;b&#10; in an attribute but stays as it is in text.
void escapeInto(std::string& out, std::string_view text, bool inAttribute) {
    for (char c : text) {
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
                if (inAttribute) {
                    out += "&quot;";
                } else {
                    out += c;
                }
                break;
            // A literal carriage return would be read back as a line feed, and line breaks
            // and tabs in attributes as blanks: references keep them.
            case '\r':
                out += "&#13;";
                break;
            case '\n':
                if (inAttribute) {
                    out += "&#10;";
                } else {
                    out += c;
                }
                break;
            case '\t':
                if (inAttribute) {
                    out += "&#9;";
                } else {
                    out += c;
                }
                break;
            default:
                out += c;
        }
    }
}

// Text goes through escapeInto, while comments and instructions are written verbatim. An element's
// attributes come out in their stored order, and an element with no children is written
// self-closing, so <x></x> read in comes back as <x/>.
void writeNode(std::string& out, const XmlNode& node) {
    switch (node.type) {
        case XmlNode::Type::Text:
            escapeInto(out, node.text, false);
            return;
        case XmlNode::Type::CData:
            // "]]>" cannot stand inside a CDATA section; escaped text says the same.
            if (node.text.find("]]>") != std::string::npos) {
                escapeInto(out, node.text, false);
            } else {
                out += "<![CDATA[" + node.text + "]]>";
            }
            return;
        case XmlNode::Type::Comment:
            out += "<!--" + node.text + "-->";
            return;
        case XmlNode::Type::Instruction:
            out += "<?" + node.name;
            // A single blank separates the target from the data, and a target with empty data is
            // written as <?target?>.
            if (!node.text.empty()) out += " " + node.text;
            out += "?>";
            return;
        case XmlNode::Type::Element:
            break;
    }
    out += '<';
    out += node.name;
    for (const auto& [name, value] : node.attributes) {
        out += ' ';
        out += name;
        out += "=\"";
        escapeInto(out, value, true);
        out += '"';
    }
    if (node.children.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    for (const XmlNode& child : node.children) writeNode(out, child);
    out += "</";
    out += node.name;
    out += '>';
}

}  // namespace

XmlNode XmlNode::element(std::string name) {
    XmlNode node;
    node.name = std::move(name);
    return node;
}

XmlNode XmlNode::textNode(std::string text) {
    XmlNode node;
    node.type = Type::Text;
    node.text = std::move(text);
    return node;
}

// Only the first colon counts: "x:c" gives "c", and a name without a colon is returned whole.
std::string_view XmlNode::localName() const {
    std::string_view view = name;
    size_t colon = view.find(':');
    return colon == std::string_view::npos ? view : view.substr(colon + 1);
}

const std::string* XmlNode::attribute(std::string_view qualifiedName) const {
    for (const auto& [name, value] : attributes) {
        if (name == qualifiedName) return &value;
    }
    return nullptr;
}

// An existing attribute is replaced where it stands, so the written order is unchanged; a new one
// is appended after all the others.
void XmlNode::setAttribute(std::string_view qualifiedName, std::string value) {
    for (auto& [name, current] : attributes) {
        if (name == qualifiedName) {
            current = std::move(value);
            return;
        }
    }
    attributes.emplace_back(std::string(qualifiedName), std::move(value));
}

// Removes every attribute with that name, not just the first.
void XmlNode::removeAttribute(std::string_view qualifiedName) {
    std::erase_if(attributes, [&](const auto& attribute) { return attribute.first == qualifiedName; });
}

// Unprefixed names never match, and neither do namespace declarations: "xmlns:r" is skipped even
// when asked for "r", while "r:id" answers "id".
const std::string* XmlNode::prefixedAttribute(std::string_view local) const {
    for (const auto& [name, value] : attributes) {
        size_t colon = name.find(':');
        if (colon != std::string::npos && std::string_view(name).substr(colon + 1) == local &&
            name.compare(0, colon, "xmlns") != 0) {
            return &value;
        }
    }
    return nullptr;
}

XmlNode* XmlNode::child(std::string_view local) {
    for (XmlNode& node : children) {
        if (node.is(local)) return &node;
    }
    return nullptr;
}

// The non-const lookup modifies nothing, so casting away const to reuse it is sound.
const XmlNode* XmlNode::child(std::string_view local) const {
    return const_cast<XmlNode*>(this)->child(local);
}

// Comments and processing instructions contribute nothing, and neither does anything below them.
std::string XmlNode::innerText() const {
    if (type == Type::Text || type == Type::CData) return text;
    std::string all;
    if (type != Type::Element) return all;
    for (const XmlNode& node : children) all += node.innerText();
    return all;
}

// open holds pointers to the elements not yet closed, innermost last. New nodes are only ever
// appended to the innermost element's children. The vectors holding its ancestors are not touched
// while it is open, so none of the stacked pointers is moved by a reallocation.
std::optional<XmlDocument> parseXml(std::string_view bytes) {
    // fromRawData does not copy, so the reader reads the caller's bytes directly; they stay alive
    // for the whole call.
    QXmlStreamReader reader(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())));
    reader.setNamespaceProcessing(false);
    XmlDocument document;
    std::vector<XmlNode*> open;
    bool rootSeen = false;
    while (!reader.atEnd()) {
        QXmlStreamReader::TokenType token = reader.readNext();
        XmlNode node;
        switch (token) {
            case QXmlStreamReader::StartDocument:
                document.standalone = reader.isStandaloneDocument();
                continue;
            case QXmlStreamReader::StartElement: {
                node.name = toUtf8(reader.qualifiedName());
                for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                    node.attributes.emplace_back(toUtf8(attribute.qualifiedName()),
                                                 toUtf8(attribute.value()));
                }
                XmlNode* placed;
                if (open.empty()) {
                    // A second top-level element makes the part unusable, because the document
                    // holds one root.
                    if (rootSeen) return std::nullopt;
                    rootSeen = true;
                    document.root = std::move(node);
                    placed = &document.root;
                } else {
                    open.back()->children.push_back(std::move(node));
                    placed = &open.back()->children.back();
                }
                open.push_back(placed);
                continue;
            }
            case QXmlStreamReader::EndElement:
                // An end tag with nothing open gives up rather than popping an empty stack.
                if (open.empty()) return std::nullopt;
                open.pop_back();
                continue;
            case QXmlStreamReader::Characters:
                if (open.empty()) continue;  // blanks between the prolog and the root
                node.type = reader.isCDATA() ? XmlNode::Type::CData : XmlNode::Type::Text;
                node.text = toUtf8(reader.text());
                break;
            case QXmlStreamReader::Comment:
                node.type = XmlNode::Type::Comment;
                node.text = toUtf8(reader.text());
                break;
            case QXmlStreamReader::ProcessingInstruction:
                node.type = XmlNode::Type::Instruction;
                node.name = toUtf8(reader.processingInstructionTarget());
                node.text = toUtf8(reader.processingInstructionData());
                break;
            default:
                continue;  // DTD, entity references, end of document
        }
        // Nodes outside any element are kept in before or after depending on whether the root has
        // been read, so comments around the root survive a round trip.
        if (!open.empty()) {
            open.back()->children.push_back(std::move(node));
        } else if (rootSeen) {
            document.after.push_back(std::move(node));
        } else {
            document.before.push_back(std::move(node));
        }
    }
    // Input with no element at all, including empty input, yields nullopt just like malformed XML.
    if (reader.hasError() || !rootSeen) return std::nullopt;
    return document;
}

// The declaration is always rewritten as version 1.0 with UTF-8, whatever the input declared, and
// standalone appears only as "yes". Nodes outside the root follow with nothing between them,
// because the blanks there were dropped on reading.
std::string writeXml(const XmlDocument& document) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"";
    if (document.standalone) out += " standalone=\"yes\"";
    out += "?>\n";
    for (const XmlNode& node : document.before) writeNode(out, node);
    writeNode(out, document.root);
    for (const XmlNode& node : document.after) writeNode(out, node);
    return out;
}
