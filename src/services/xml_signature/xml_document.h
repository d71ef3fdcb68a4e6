// libxml2 under the XML-signature routines: owning pointers, the one way a
// caller's document is parsed, the canonical form, serialisation and the
// small tree look-ups the signature needs.
//
// Parsing is set up so that a document cannot make the library reach the
// network or the file system, and its size is bounded:
//   - XML_PARSE_NONET, and no XML_PARSE_DTDLOAD, XML_PARSE_XINCLUDE or
//     XML_PARSE_HUGE (so libxml2's default limits bound entity expansion,
//     text sizes and depth);
//   - entities are substituted (XML_PARSE_NOENT), as canonical XML requires,
//     and default attributes of the internal subset are added, but the
//     parser's SAX handlers are replaced on the parser's own context: a
//     declaration of an external entity (general or parameter) stops the
//     parse and the document is refused, and an external DTD subset is
//     never read.  Nothing here changes libxml2's process-wide settings
//     (the external-entity loader stays as the host application set it);
//   - libxml2's error reports are kept off standard error while these
//     routines run (and restored afterwards).
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tevo::services::xml {

struct DocFree {
    void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

struct NodeFree {
    void operator()(xmlNode *n) const { xmlFreeNode(n); }
};
using NodePtr = std::unique_ptr<xmlNode, NodeFree>;

// Keeps libxml2's error reports of this thread quiet for its lifetime and
// restores the handler it found.
class QuietErrors {
public:
    QuietErrors();
    ~QuietErrors();
    QuietErrors(const QuietErrors &) = delete;
    QuietErrors &operator=(const QuietErrors &) = delete;

private:
    void *savedContext_;
    xmlStructuredErrorFunc savedHandler_;
};

// The caller's document as a tree; null when it does not parse, declares
// an external entity, or is longer than libxml2 takes.
DocPtr parseDocument(const uint8_t *data, uint32_t len);

// A new empty document (version "1.0"); null when libxml2 has no memory.
DocPtr newDocument();

// Canonical XML 1.0 of the whole document, inclusive, without comments.
// False when libxml2 cannot canonicalise it (an entity reference left in the
// tree, no memory).
bool canonicalForm(xmlDoc *doc, std::string *out);

// libxml2's default serialisation (XML declaration, no added indentation).
bool serialise(xmlDoc *doc, std::string *out);

// The first element child of `parent` with local name `name`; null if none.
xmlNode *firstChildElement(xmlNode *parent, const char *name);

// The text content of a node (all its descendant texts).
std::string textOf(const xmlNode *node);

// The value of attribute `name` (no namespace); false when it is absent.
bool attributeOf(const xmlNode *node, const char *name, std::string *value);

}  // namespace tevo::services::xml
