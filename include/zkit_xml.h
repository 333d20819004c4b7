/*
 * The XML layer shared by the toolkit's own documents: escaping, typed
 * element writers, property values, cell formats, the table document and
 * a pretty-printer.  Elements of the toolkit's vocabulary carry the prefix
 * "zorbek".  Output goes to stdio streams, indented by tabs; eol NULL
 * stands for a line feed.  Attribute lists are flat arrays of name and
 * value texts ended by a NULL name; NULL writes no attributes.
 */
#ifndef ZKIT_XML_H
#define ZKIT_XML_H

#include <stdint.h>
#include <stdio.h>
#include <time.h>
#include <wchar.h>
#include "zkit_api.h"
#include "zkit_table.h"

ZB_BEGIN_DECLS

/* Escapes at most count bytes of text (all when negative) into dst of size
 * bytes: the five entities, a blank for tab, line feed, vertical tab and
 * carriage return, U+FFFD for other control bytes.  An entity that does
 * not fit with the closing NUL ends the output before it; dst is always
 * NUL-terminated.  dst NULL: a new buffer (ZBmalloc) large enough for the
 * whole text is returned.  NULL text: NULL (and dst emptied). */
ZB_EXPORT char *ZBformatXMLString(char *dst, size_t size, const char *text, long count);
/* The same for a text of 32-bit characters, written as UTF-8. */
ZB_EXPORT char *ZBformatXMLUnicodeString(char *dst, size_t size, const wchar_t *text, long count);

/* A "zorbek" element tag after indent tabs: "/tag" closes; name adds the
 * name attribute to an opening tag.  With opened already non-zero nothing
 * is written and the result is 0; otherwise opened is set to 1. */
ZB_EXPORT int ZBwriteXMLTag(int indent, const char *tag, const char *name, const char *eol, FILE *fp,
                            int *opened);
/* indent + 2 tabs and <zorbek:tag>text</zorbek:tag>, the text escaped. */
ZB_EXPORT int ZBwriteSimpleStringTag(FILE *fp, int indent, const char *tag, const char *text,
                                     const char *eol);

/* Typed items: indent tabs, the element with its attributes (names and
 * values escaped), the content and the closing tag.  1, or 0 after a failed
 * write (error 39). */
ZB_EXPORT int ZBwriteXMLNullItem(FILE *fp, int indent, const char *element, const char *const *attributes,
                                 const char *eol);
ZB_EXPORT int ZBwriteXMLStringItem(FILE *fp, int indent, const char *element,
                                   const char *const *attributes, const char *text, const char *eol);
ZB_EXPORT int ZBwriteXMLLongItem(FILE *fp, int indent, const char *element, const char *const *attributes,
                                 long value, const char *eol);
ZB_EXPORT int ZBwriteXMLDoubleItem(FILE *fp, int indent, const char *element,
                                   const char *const *attributes, double value, const char *eol);
ZB_EXPORT int ZBwriteXMLEnumItem(FILE *fp, int indent, const char *element, const char *const *attributes,
                                 int value, const char *enumstr, const char *eol);
ZB_EXPORT int ZBwriteXMLOrEnumItem(FILE *fp, int indent, const char *element,
                                   const char *const *attributes, uint32_t set, const char *enumstr,
                                   const char *eol);
ZB_EXPORT int ZBwriteXMLOrEnum64Item(FILE *fp, int indent, const char *element,
                                     const char *const *attributes, uint64_t set, const char *enumstr,
                                     const char *eol);
/* Local time "YYYY-MM-DD hh:mm"; a time of 0 is now. */
ZB_EXPORT int ZBwriteXMLDateItem(FILE *fp, int indent, const char *element, const char *const *attributes,
                                 time_t when, const char *eol);
/* Unpadded base64: up to 71 characters inline, else on lines of at most 72. */
ZB_EXPORT int ZBwriteXMLBase64Item(FILE *fp, int indent, const char *element,
                                   const char *const *attributes, const unsigned char *bytes, size_t len,
                                   const char *eol);
/* <listname count="words"> and an item per alias (split at ",", ":" and
 * ";"); nothing for an empty or blank alias text. */
ZB_EXPORT int ZBwriteXMLAliasItem(FILE *fp, int indent, const char *listname, const char *itemname,
                                  const char *aliases, const char *eol);

/* <zorbek:propertyData property="name"> around the value; 1, or 0 when the
 * value type has no file output or the write failed. */
ZB_EXPORT int ZBwriteXMLProperty(FILE *fp, PropValueP value, PropDefinitionP def, int64_t subindex,
                                 int indent, const char *eol);
/* A cell format as <zorbek:format name="name">; nothing for an empty
 * format.  1, or 0 for a missing format or a failed write. */
ZB_EXPORT int ZBwriteXMLFormat(zkit_table *table, const TableFormat *format, const char *name, int indent,
                               FILE *fp);
/* The table document of the selected rows and columns; 1, or 0 for a
 * missing table or stream or a failed write (error 39). */
ZB_EXPORT int ZBwriteSelectedXMLTable(zkit_table *table, int indent, int withdeclaration, FILE *fp,
                                      ErrorFuncP err);
/* An indented copy of an XML text (ZBmalloc), NULL for a NULL, empty or
 * blank text. */
ZB_EXPORT char *ZBreformatXML(const char *text);

ZB_END_DECLS

#endif
