// Internal interface of the keyword-record engine and the definition-file
// modules: line sources over a stream or a text in memory, and the embedded
// file codec.
#ifndef ZKIT_IO_INT_H
#define ZKIT_IO_INT_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "properties/zkit_pbase_int.h"

namespace zbio {

// Status bit of a definition read from XML (its compound fields come with
// it, not parsed from a keyword list).
constexpr uint32_t kXMLRead = 0x40000u;

// Lines of a stream or of an in-memory text, without their line ends
// ("\n", "\r\n" or a lone "\r" in memory; "\n" or "\r\n" on a stream).
struct LineSource {
    FILE *fp = nullptr;
    const char **cursor = nullptr;
    std::string line;
    bool next();
    bool at_end();
};

// Reads one record through a table from a stream or, without one, from an
// in-memory text, as ZBreadWithIOTable and ZBscanStringWithIOTable do;
// *any tells whether a keyword line was read (blank and comment lines
// alone make an empty record).  An exception (short of memory) is reported
// as theirs and gives -1.
int read_table_record(FILE *fp, const char **cursor, const IODescriptor *table, void *record,
                      long *linecount, const char *path, InterpreterInfo *ipinfo, ErrorFuncP ef,
                      bool *any);

// Whether every set bit of v has a name in a bit set's enumeration string
// (entry k names bit k - 1).  A set with a bit that has none is written as
// its number: a bit number among the names would not read back.
bool bits_named(uint64_t v, const char *names);

// The text of a bit set as it is written into buf: the names of its set
// bits, or its number when one of them has none (see bits_named).  wide
// sets take 64 bits, the others 32.
const char *encode_bits(char *buf, size_t size, uint64_t v, const char *names, bool wide);

// Writes an embedded file: the header line (level blanks, keyword,
// permission bits in octal, line count or -1, size) and the data.  A text
// file (printable bytes and white space, ending in a newline, no carriage
// return) is written verbatim, anything else in the uuencode body format.
// Returns 1, or 0 when the output fails; *lines grows by the lines written.
// A file that cannot be read writes nothing and gives 1 (*missing set).
// For XML content (xml set) a text with a form feed or vertical tab is
// uuencoded too.
int write_embedded(FILE *fp, const char *keyword, const char *path, int level, int *lines,
                   bool *missing, bool xml = false);

// Reads the data of an embedded file whose header values follow the
// keyword (permission bits, line count, size) into a fresh temporary file
// created exclusively (prefix "zorbek"); the file gets the input's bits
// masked with 0644 plus owner read and write.  A uuencoded body must decode
// to the size given, unless sized is false (the size is not known).
// Returns the new name (heap) or NULL with error 2 or 221 raised.
char *read_embedded(LineSource &src, const char *header, long *linecount, ErrorFuncP ef,
                    bool sized = true);

// Whether a caller's record may be read into: not when its derived data
// would be refused at the end (the calling thread holds it for reading
// without per-thread data, and none is left to note the write lock in):
// error 451, and the record is left as it was.
bool may_read_into(PropDefinitionP def, ErrorFuncP ef);

// The end of reading a record of either form: the name cut, the path, the
// registration id of a new record up to regidlimit cleared, and the derived
// data.  False (error 451) when the derived data could not be made.
bool finish_read(PropDefinitionP def, const char *path, bool allocated, int regidlimit, ErrorFuncP ef);

// finish_read for a caller's record read into a copy (zbp::ReadCopy): the
// copy's name cut and path set, its fields moved into def (with the first
// slot's parameters when slot_params), then def's derived data.  False
// (error 451) when the write lock or the derived data was refused; the
// copy is gone either way.
bool finish_read_copy(PropDefinitionP def, zbp::ReadCopy &copy, const char *path, bool slot_params,
                      ErrorFuncP ef);

// The record a read goes into: a new definition, put in def, when def is
// NULL; else a copy of the caller's record def (see zbp::ReadCopy), made
// once def is dynamic (error 451 when it cannot be) and, with check_lock,
// once its write lock is known to be possible.  NULL on failure, with
// nothing left to free.
PropDefinitionP begin_read(PropDefinitionP &def, zbp::ReadCopy &copy, bool check_lock, ErrorFuncP ef);

// The end of a read that begin_read began (allocated: it made def): the
// new record finished, with its first slot's parameters when slot_params,
// or the copy moved into the caller's record (finish_read_copy).  False on
// failure, when a new record is freed.
bool end_read(PropDefinitionP def, bool allocated, zbp::ReadCopy &copy, const char *path, bool slot_params,
              ErrorFuncP ef);
// end_read of an XML record read into `into` (begin_read's record), with
// the XML post-processing: a caller's record gets it in the copy, before
// it is moved in; a new one once it is finished.
bool end_xml_read(PropDefinitionP def, PropDefinitionP into, bool allocated, zbp::ReadCopy &copy,
                  const char *path, bool slot_params, ErrorFuncP ef);

// The text of a value as it is written: "NULL" for none, control
// characters as blanks, quoted (with \" and \\ escapes) when it holds white
// space, ",", ":", ";", quotes or backslashes, or is the word NULL.
std::string text_form(const char *s);

// The text with the five XML special characters written as entities, for
// attribute values and element content alike; NULL gives "".
std::string xml_escaped(const char *s);

// ZBreadPropDefinitionFile with a step run under its database write hold
// once the records are linked: `linked` gets the records the file linked
// (none when a definition of the file's name is kept, see there) and the
// definition handed back as the first.  The caller holds no database lock:
// the records' filters are looked up before it is taken.
int read_definition_file(
    FILE *fp, const char *path, int asinstance, ErrorFuncP ef, PropDefinitionP *firstdef,
    const std::function<void(const std::vector<PropDefinitionP> &, PropDefinitionP)> &linked);

}  // namespace zbio

#endif
