#include "services/xml_signature/xml_document.h"

#include <libxml/SAX2.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <mutex>

namespace tevo::services::xml {

namespace {

// Parser options: entity substitution and default attributes (canonical
// XML needs both), no network, no error output.  Not XML_PARSE_DTDLOAD,
// XML_PARSE_XINCLUDE nor XML_PARSE_HUGE.
constexpr int kParseOptions =
    XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Set in the parser context's _private when the document declares an
// external entity.
char gExternalEntityMark;

void ignoreError(void *, xmlErrorPtr) {}

void initOnce() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Internal entities are declared as libxml2 declares them; a declaration of
// anything read from outside (external parsed or unparsed entities,
// external parameter entities) stops the parse.
void entityDecl(void *ctx, const xmlChar *name, int type, const xmlChar *publicId, const xmlChar *systemId,
                xmlChar *content) {
    auto *parser = static_cast<xmlParserCtxt *>(ctx);
    if (type != XML_INTERNAL_GENERAL_ENTITY && type != XML_INTERNAL_PARAMETER_ENTITY) {
        parser->_private = &gExternalEntityMark;
        xmlStopParser(parser);
        return;
    }
    xmlSAX2EntityDecl(ctx, name, type, publicId, systemId, content);
}

// Unparsed entities name outside data too: refused alike.
void unparsedEntityDecl(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *, const xmlChar *) {
    auto *parser = static_cast<xmlParserCtxt *>(ctx);
    parser->_private = &gExternalEntityMark;
    xmlStopParser(parser);
}

// The external DTD subset is never read.
void externalSubset(void *, const xmlChar *, const xmlChar *, const xmlChar *) {}

struct ParserFree {
    void operator()(xmlParserCtxt *c) const { xmlFreeParserCtxt(c); }
};

}  // namespace

QuietErrors::QuietErrors() : savedContext_(xmlStructuredErrorContext), savedHandler_(xmlStructuredError) {
    xmlSetStructuredErrorFunc(nullptr, ignoreError);
}

QuietErrors::~QuietErrors() { xmlSetStructuredErrorFunc(savedContext_, savedHandler_); }

DocPtr parseDocument(const uint8_t *data, uint32_t len) {
    initOnce();
    if (!data || len == 0 || len > static_cast<uint32_t>(INT_MAX)) return nullptr;
    std::unique_ptr<xmlParserCtxt, ParserFree> parser(xmlNewParserCtxt());
    if (!parser || !parser->sax) return nullptr;
    // The context has a SAX handler of its own: the change stays with it.
    parser->sax->entityDecl = entityDecl;
    parser->sax->unparsedEntityDecl = unparsedEntityDecl;
    parser->sax->externalSubset = externalSubset;
    parser->_private = nullptr;
    DocPtr doc(xmlCtxtReadMemory(parser.get(), reinterpret_cast<const char *>(data), static_cast<int>(len),
                                 nullptr, nullptr, kParseOptions));
    if (!doc || parser->_private == &gExternalEntityMark || !parser->wellFormed) return nullptr;
    if (!xmlDocGetRootElement(doc.get())) return nullptr;
    return doc;
}

DocPtr newDocument() {
    initOnce();
    return DocPtr(xmlNewDoc(BAD_CAST "1.0"));
}

bool canonicalForm(xmlDoc *doc, std::string *out) {
    xmlChar *text = nullptr;
    const int n = xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 0, &text);
    const bool ok = n >= 0 && (text || n == 0);
    if (ok) out->assign(reinterpret_cast<const char *>(text), static_cast<size_t>(n));
    xmlFree(text);
    return ok;
}

bool serialise(xmlDoc *doc, std::string *out) {
    xmlChar *text = nullptr;
    int n = 0;
    xmlDocDumpMemory(doc, &text, &n);
    const bool ok = text && n > 0;
    if (ok) out->assign(reinterpret_cast<const char *>(text), static_cast<size_t>(n));
    xmlFree(text);
    return ok;
}

xmlNode *firstChildElement(xmlNode *parent, const char *name) {
    if (!parent) return nullptr;
    for (xmlNode *c = parent->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, BAD_CAST name)) return c;
    return nullptr;
}

std::string textOf(const xmlNode *node) {
    std::string s;
    if (xmlChar *t = xmlNodeGetContent(node)) {
        s = reinterpret_cast<const char *>(t);
        xmlFree(t);
    }
    return s;
}

bool attributeOf(const xmlNode *node, const char *name, std::string *value) {
    xmlChar *v = xmlGetNoNsProp(node, BAD_CAST name);
    if (!v) return false;
    *value = reinterpret_cast<const char *>(v);
    xmlFree(v);
    return true;
}

}  // namespace tevo::services::xml
