// libxml2, loaded at the first text read by a page's rule or the first sitemap or page head read
// by an import instead of at the start of the process: linked, it costs every start some 1 ms of
// loading, the window's start included, which parses nothing. These are the functions the check
// and the import call.
#include "app/onuse.h"

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

namespace
{

// Defines C functions under libxml2's own names, so that calls to them elsewhere in the program
// reach these wrappers rather than a linked library. Each wrapper has CU_ON_USE supply the
// library's own function as a real_ pointer, through the one LibraryOnUse object they share, then
// forwards its arguments and returns the result as it came. No parser state is kept here:
// contexts, trees and errors pass straight between caller and library. A further libxml2 function
// the program comes to call needs a wrapper here too.
cu::LibraryOnUse libxml("libxml2.so.2");

} // namespace

extern "C" {

// The libxml2 headers above declare these same names with C linkage, so a wrapper whose parameters
// or return type differ from the header's does not compile.
void xmlInitParser()
{
    CU_ON_USE(libxml, xmlInitParser);
    real_xmlInitParser();
}

htmlParserCtxtPtr htmlNewParserCtxt()
{
    CU_ON_USE(libxml, htmlNewParserCtxt);
    return real_htmlNewParserCtxt();
}

// The sax table and user_data go to the library as they are, so its callbacks run in the caller's
// code without passing through this layer again.
htmlParserCtxtPtr htmlCreatePushParserCtxt(htmlSAXHandlerPtr sax, void *user_data,
                                           const char *chunk, int size, const char *filename,
                                           xmlCharEncoding enc)
{
    CU_ON_USE(libxml, htmlCreatePushParserCtxt);
    return real_htmlCreatePushParserCtxt(sax, user_data, chunk, size, filename, enc);
}

// The caller owns the returned tree and frees it with xmlFreeDoc; freeing the context does not
// free it.
htmlDocPtr htmlCtxtReadMemory(xmlParserCtxtPtr ctxt, const char *buffer, int size, const char *URL,
                              const char *encoding, int options)
{
    CU_ON_USE(libxml, htmlCtxtReadMemory);
    return real_htmlCtxtReadMemory(ctxt, buffer, size, URL, encoding, options);
}

int htmlCtxtUseOptions(htmlParserCtxtPtr ctxt, int options)
{
    CU_ON_USE(libxml, htmlCtxtUseOptions);
    return real_htmlCtxtUseOptions(ctxt, options);
}

int htmlParseChunk(htmlParserCtxtPtr ctxt, const char *chunk, int size, int terminate)
{
    CU_ON_USE(libxml, htmlParseChunk);
    return real_htmlParseChunk(ctxt, chunk, size, terminate);
}

void htmlFreeParserCtxt(htmlParserCtxtPtr ctxt)
{
    CU_ON_USE(libxml, htmlFreeParserCtxt);
    real_htmlFreeParserCtxt(ctxt);
}

xmlParserCtxtPtr xmlCreatePushParserCtxt(xmlSAXHandlerPtr sax, void *user_data, const char *chunk,
                                         int size, const char *filename)
{
    CU_ON_USE(libxml, xmlCreatePushParserCtxt);
    return real_xmlCreatePushParserCtxt(sax, user_data, chunk, size, filename);
}

int xmlCtxtUseOptions(xmlParserCtxtPtr ctxt, int options)
{
    CU_ON_USE(libxml, xmlCtxtUseOptions);
    return real_xmlCtxtUseOptions(ctxt, options);
}

int xmlParseChunk(xmlParserCtxtPtr ctxt, const char *chunk, int size, int terminate)
{
    CU_ON_USE(libxml, xmlParseChunk);
    return real_xmlParseChunk(ctxt, chunk, size, terminate);
}

void xmlStopParser(xmlParserCtxtPtr ctxt)
{
    CU_ON_USE(libxml, xmlStopParser);
    real_xmlStopParser(ctxt);
}

void xmlFreeParserCtxt(xmlParserCtxtPtr ctxt)
{
    CU_ON_USE(libxml, xmlFreeParserCtxt);
    real_xmlFreeParserCtxt(ctxt);
}

// The error belongs to the context, so it has to be read before that context is freed or used to
// parse again.
xmlErrorPtr xmlCtxtGetLastError(void *ctx)
{
    CU_ON_USE(libxml, xmlCtxtGetLastError);
    return real_xmlCtxtGetLastError(ctx);
}

int xmlSAX2GetLineNumber(void *ctx)
{
    CU_ON_USE(libxml, xmlSAX2GetLineNumber);
    return real_xmlSAX2GetLineNumber(ctx);
}

// The root is part of the document: it goes with xmlFreeDoc and is not freed by itself.
xmlNodePtr xmlDocGetRootElement(const xmlDoc *doc)
{
    CU_ON_USE(libxml, xmlDocGetRootElement);
    return real_xmlDocGetRootElement(doc);
}

void xmlFreeDoc(xmlDocPtr cur)
{
    CU_ON_USE(libxml, xmlFreeDoc);
    real_xmlFreeDoc(cur);
}

xmlEntityPtr xmlGetPredefinedEntity(const xmlChar *name)
{
    CU_ON_USE(libxml, xmlGetPredefinedEntity);
    return real_xmlGetPredefinedEntity(name);
}

xmlCharEncodingHandlerPtr xmlFindCharEncodingHandler(const char *name)
{
    CU_ON_USE(libxml, xmlFindCharEncodingHandler);
    return real_xmlFindCharEncodingHandler(name);
}

int xmlCharEncCloseFunc(xmlCharEncodingHandler *handler)
{
    CU_ON_USE(libxml, xmlCharEncCloseFunc);
    return real_xmlCharEncCloseFunc(handler);
}

} // extern "C"
