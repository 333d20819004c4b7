// Fuzz target of the text utilities that read outside text: the first byte
// picks the road (first byte % 12) and its settings (first byte / 12), the
// rest is the input; roads that take two texts split it at the first line
// feed.  Roads: numbers, dates, vectors and colours (0); Base64, MDL64,
// hexadecimal, UTF-8, URL, data-URI, HTML-entity, uuencoded and escaped
// texts (1); URLs split and merged, and the "looks like" tests (2); split,
// quoted and column texts, tokens and options (3); enumerations and the
// names of formats, types, classes, symbols and operators (4); element
// formulas (5); LIKE patterns, regular expressions and phonetic keys (6);
// lines of memory text and format expansions (7); a peer's reply lines and
// words read from a descriptor, in plain and FTP reply mode (8); XML texts
// (9); image documents read back from a memory file (10, 11).  Bounded
// decoders get the bytes in a block of their exact length.  Failures are
// answers; only a crash, a sanitizer report or a hang is a finding.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zkit_imagefmt.h"
#include "zorbek.h"

namespace {

// Opened once by start() and never closed; codecs() hands it to the uudecoder, which needs a
// stream for its output.
FILE *g_sink;              // where decoders that write a stream write
// Six slots for the six names start() looks up; a longer name list there needs a larger array
// here.
FileFormat g_images[6];    // the image carrier formats
// How many names were recognised. image() divides by it, so it returns early when this is zero.
int g_nimages;

// Runs once per process, before the first input is looked at. The library is initialised first
// because the format lookups below depend on it. The result is true only so that the call can
// initialise a static variable.
bool start() {
    ZBinit(nullptr, 0, nullptr, 1, "fuzz", "fuzz", nullptr, 7);
    globcontrol.netaccess = 0;
    g_sink = std::fopen("/dev/null", "w");
    for (const char *name : {"F_GIF", "F_EMF", "F_POSTSCRIPT", "F_PIC", "F_SVG", "wmf"}) {
        // A name without a positive format number is passed over, so the filled entries stay
        // adjacent from index 0.
        const int f = ZBdecodeFileFormatSpec(name, 0);
        if (f > 0) g_images[g_nimages++] = f;
    }
    return true;
}

// A block of exactly the input's bytes, without a terminator.
struct Exact {
    std::vector<char> bytes;
    // Copying into a heap block of this length lets a sanitizer notice a read even one byte past
    // the input, which the terminator of a std::string would hide.
    explicit Exact(const std::string &s) : bytes(s.begin(), s.end()) {}
    // An empty vector may return a null data pointer; the literal keeps the pointer valid while
    // size() still says 0.
    const char *data() const { return bytes.empty() ? "" : bytes.data(); }
    int size() const { return int(bytes.size()); }
};

// Results are dropped throughout: the calls matter only for what they do while parsing.
void numbers(const std::string &t, unsigned setting) {
    const char *s = t.c_str();
    // The skip is 0 to 3 and the length -1 to 3. Setting 13 gives skip 1 and length 13 / 4 % 5 - 1
    // = 2; setting 21 gives skip 1 and length -1.
    const int skip = int(setting % 4), length = int(setting / 4 % 5) - 1;
    double d;
    int i, j;
    ZBparseDouble(s, skip, length, &d);
    ZBparseSignedInt(s, skip, length, &i);
    ZBparseUnsignedInt(s, skip, length, &i);
    isinteger(s, 1);
    isintegerlist(s, 1);
    isfloat(s, ZB_ISFLOAT_EXPONENT | ZB_ISFLOAT_COMMA);
    isfloatlist(s, ZB_ISFLOAT_EXPONENT);
    ZBisCasRN(s);
    ZBstringIsHex(s, -1, 1, 1);
    ZBdecodeIntegerPair(s, &i, &j);
    // Both arrays have the eight entries that the call is told about; the three numbers must
    // change together.
    int low[8], high[8];
    strdecoderange(s, 8, low, high);
    atob(s);
    atox2(s);
    // The decoders that take a length get the unterminated block from here on, while those without
    // one keep reading the C string.
    Exact e(t);
    long l;
    unsigned long ul;
    time_t when;
    ZBdecodeIntBytes(e.data(), e.size(), &i);
    ZBdecodeLongBytes(e.data(), e.size(), &l);
    ZBdecodeULongBytes(e.data(), e.size(), &ul);
    ZBdecodeTimeBytes(nullptr, e.data(), e.size(), &when);
    ZBdecodeTime(s, &when);
    Vec3 v;
    ZBdecodeVec3(&v, s);
    int r, g, b, a;
    ZBdecodeColor(s, &r, &g, &b, &a);
}

void codecs(const std::string &t, unsigned setting) {
    const char *s = t.c_str();
    std::vector<unsigned char> out(t.size() + 16);
    // Odd settings offer the whole buffer, even ones a third, so that running out of room is
    // exercised too. For 32 Base64 characters the buffer has 48 bytes: room 48 holds the 24
    // decoded bytes, room 16 does not.
    const size_t room = setting % 2 ? out.size() : out.size() / 3;
    Exact e(t);
    ZBdecodeBase64(out.data(), room, s, -1);
    // The same text again, now ended by its length instead of by a terminator.
    ZBdecodeBase64(out.data(), room, e.data(), e.size());
    ZBisBase64(e.data(), e.size());
    ZBdecodeMDL64(out.data(), room, e.data(), e.size());
    ZBisMDL64(s);
    size_t n = 0;
    for (int enc : {0, 1, 3}) ZBdecodePrintableRep(out.data(), room, s, enc, &n);
    // A code point takes at least one byte of UTF-8, so the byte count plus a terminator is enough
    // for the full decoding; even settings offer half of that.
    std::vector<wchar_t> cps(t.size() + 1);
    ZBdecodeUTF8(cps.data(), int(setting % 2 ? cps.size() : cps.size() / 2), s);
    for (const char *p = s; p && *p;) {
        wchar_t cp;
        const char *next = ZBpopUTF8Char(p, &cp);
        // A pointer that does not move forward would repeat this loop for ever, so it ends the
        // walk just as null does.
        if (!next || next <= p) break;
        p = next;
    }
    std::vector<char> text(t.size() * 4 + 16);
    ZBdecodeUTF8Formula(text.data(), setting % 2 ? text.size() : 8, s);
    int len = 0;
    if (char *data = ZBdecodeDataUrl(s, &len)) ZBfree(data);
    strdeurlcpy(text.data(), s, setting % 2 ? text.size() : 8);
    strndeurlcpy(text.data(), s, text.size(), int(setting % 7));
    // The decoders below that work in place need writable text. The copy is filled again from the
    // input before each of the later ones, as the one before may have changed it.
    std::string copy = t;
    const char *raw[] = {"smiles"};
    ZBdecodeURLEncoding(&copy[0], int(setting % 2), nullptr, int(setting / 2 % 2), raw, &len);
    copy = t;
    ZBreplaceHTMLEntities(&copy[0]);
    ZBdecodeHTMLEntity(s);
    int lines = 0;
    ZBuudecodeData(e.data(), size_t(e.size()), g_sink, &lines);
    copy = t;
    ZBresolveEscapes(&copy[0], setting % 3 ? '\\' : '%');
    for (const char *p = s; *p; p++)
        if (*p == '\\') {
            int count = 0;
            strsinglebs(p, &count);
            // The loop's own step accounts for one character, so only the rest is added: a count
            // of 4 moves p by 3 here and by 1 in the loop header.
            if (count > 1) p += count - 1;
        }
}

void urls(const std::string &t, unsigned setting) {
    const char *s = t.c_str();
    WWWData www, base;
    // Both records are initialised before any split, so the two frees below are valid whether or
    // not a split succeeded or was even tried.
    ZBinitWWWData(&www, nullptr);
    ZBinitWWWData(&base, nullptr);
    if (ZBsplitURL(&www, s)) {
        // The base has every usual part of a URL, from user to fragment, so that the merge has
        // something to fill in for whatever the input lacks.
        if (ZBsplitURL(&base, "http://user:pw@host.example:8080/a/b/c.html?x=1#top"))
            ZBmergeURL(&base, &www);
    }
    ZBfreeWWWData(&www);
    ZBfreeWWWData(&base);
    ZBlooksLikeURL(s, 0);
    ZBlooksLikeEmail(s);
    ZBlooksLikeDOI(s);
    ZBlooksLikeDomain(s);
    ZBlooksLikeUUID(s);
    ZBlooksLikeORCID(s);
    Exact e(t);
    ZBlooksLikeDataURI(e.data(), e.size());
    char dst[256];
    const char *names[] = {"smiles", "q", "", "a b"};
    // One setting drives three choices. Setting 11 is odd, so the limit is 256; 11 / 2 % 4 = 1
    // picks "q"; 11 / 8 % 2 = 1 sets the last flag.
    strurlparamcpy(dst, setting % 2 ? sizeof dst : 4, s, names[setting / 2 % 4], int(setting / 8 % 2));
}

void words(const std::string &t, unsigned setting) {
    const char *s = t.c_str();
    const char *seps[] = {" \t", ",", ";: ", "|"};
    const char *sep = seps[setting % 4];
    int count = 0;
    char **array = nullptr;
    if (strsplit(s, sep, &count, &array) && array) ZBfree(array);
    // Cleared before each call, so that a split that sets no array cannot lead to a second free of
    // the previous one.
    array = nullptr;
    if (strsplit_sq(s, sep, &count, &array) && array) ZBfree(array);
    array = nullptr;
    if (strsplit_nobs(s, sep, &count, &array) && array) ZBfree(array);
    std::vector<char> dst(t.size() * 2 + 8);
    const int n = int(setting / 4 % 4);
    strgetquotedword(dst.data(), s, n, "\"'", sep, nullptr);
    // With no destination given the word comes back as an allocation, which has to be freed here.
    if (char *w = strgetquotedword(nullptr, s, n, "\"'{", sep, nullptr)) ZBfree(w);
    strcpyword(dst.data(), setting % 2 ? dst.size() : 4, s, n, sep, '"');
    strword(s, n);
    strcntw(s, sep);
    ZBcountFileColumns(s, sep, '"', '\\', int(setting / 16 % 2));
    std::string line = t;
    char *next = nullptr;
    char *p = &line[0];
    // The next column's start is cleared before each call, so a call that leaves it null ends the
    // loop; 256 columns are the upper limit.
    for (int i = 0; p && i < 256; i++, p = next) {
        next = nullptr;
        if (!ZBgetFileColumn(p, sep, '"', '\\', int(setting / 16 % 2), &next)) break;
    }
    void *state = nullptr;
    int tokens = 0;
    // The text is passed on the first call only; afterwards null continues from the saved state.
    // The cap can stop the loop before the text is used up, and a state still set then is freed
    // below.
    for (char *w = xstrtok(s, sep, &state); w && tokens < 4096; w = xstrtok(nullptr, sep, &state))
        tokens++;
    if (state) ZBfree(state);
    char *value = nullptr;
    const int flags[] = {0, ZB_OPT_VALUE, ZB_OPT_OPTVALUE, ZB_OPT_VALUE | ZB_OPT_NUMBER};
    stropt(s, 'x', flags[setting / 4 % 4] | int(setting % 2), &value);
    if (value) ZBfree(value);
    closequote(s, "\"'([{");
    startquote(s);
    std::string copy = t;
    strunquote(&copy[0], '"');
    // Room for the worst case: each character doubled, two enclosing quotes and the terminator.
    // Five quote characters need 10 + 2 + 1 = 13 bytes.
    std::vector<char> quoted(t.size() * 2 + 3);
    strdoublequote(quoted.data(), quoted.size(), s, int(setting % 3));
    strsinglequote(quoted.data(), quoted.size(), s, int(setting % 3));
}

void names(const std::string &t, unsigned setting) {
    // The first line is the word and the rest the list. Without a line feed the whole input is the
    // word, and a fixed list gives the enumeration decoders something to match it against.
    const size_t cut = t.find('\n');
    const std::string word = t.substr(0, cut);
    const std::string list = cut == std::string::npos ? "alpha:beta:gamma" : t.substr(cut + 1);
    const char *w = word.c_str(), *l = list.c_str();
    ZBdecodeNocaseEnum(w, l);
    ZBdecodeCaseEnum(w, l);
    ZBdecodeIntOrEnum(w, l);
    ZBdecodeAbsIntOrEnum(w, l);
    ZBdecodeBitsetEnum(w, l);
    // For an empty word w[0] is the terminator, so the abbreviation character is then 0.
    if (char *x = ZBexpandStringAbbreviation(nullptr, w[0], l)) ZBfree(x);
    ZBdecodeComparisonMode(w, int(setting % 2), int(setting / 2 % 2));
    ZBdecodeFileFormatSpec(w, 0);
    int sub = 0, compressed = 0;
    ZBdecodeFileSuffix(w, &sub, &compressed);
    ZBdecodeValueType(w, 0);
    ZBdecodeObjectClass(w, 0);
    ZBdecodeKeyFormatSpec(w, 0);
    int type = 0, element = 0, isotope = 0, code = 0, consumed = 0;
    ZBdecodeAtomSymbol(w, int(setting % 2), int(setting / 2 % 2), &type, &element, &isotope,
                       nullptr);
    ZBdecodeAtomType(w, &type, int(setting % 2));
    ZBdecodeBeilsteinSymbol(w, int(setting % 2), int(setting / 2 % 2), &type, &code, &consumed);
    ZBdecodeBondTypeSpec(w);
    ZBlooksLikeProperty(w);
    ZBlooksLikePropertyList(w, 0);
    strfword(l, " ,", w);
    strlidx(l, w, ":");
}

void formula(const std::string &t, unsigned setting) {
    ZBlooksLikeFormula(t.c_str());
    // Null means that the formula was refused; otherwise the structure belongs to this function
    // and is destroyed at once.
    zkit_ens *e = ZBdecodeFormula(nullptr, t.c_str(), int(setting % 4), nullptr, nullptr);
    if (e) ZBdestroyEns(e, nullptr);
}

void patterns(const std::string &t, unsigned setting) {
    const size_t cut = t.find('\n');
    const std::string text = t.substr(0, cut);
    // Without a line feed the whole input serves as both text and pattern.
    const std::string pattern = cut == std::string::npos ? t : t.substr(cut + 1);
    strlike(text.c_str(), pattern.c_str(), setting % 2 ? '\\' : 0, int(setting / 2 % 2));
    CompiledRegexp re = {};
    // Only a successful compilation is matched and freed; the zeroed record of a failed one is
    // left alone.
    if (ZBcompileRegexp(int(setting / 4 % 2), pattern.c_str(), setting / 8 % 2, 0, 0, nullptr, &re)) {
        ZBmatchRegexp(text.c_str(), &re, 0, 0);
        ZBfreeCompiledRegexp(&re);
    }
    char key[256];
    ZBphoneticChemistryKey(t.c_str(), setting % 2 ? sizeof key : 8, key);
    // The small limit of 5 just holds a usual four-character soundex code and its terminator.
    soundex(key, setting % 2 ? sizeof key : 5, t.c_str(), int(setting / 2 % 2), int(setting / 4 % 2));
}

void lines(const std::string &t, unsigned setting) {
    std::string copy = t;
    char *cursor = &copy[0];
    // Each call moves the cursor on; the cap bounds the work even if one does not.
    for (int i = 0; i < 4096 && cursor && *cursor; i++)
        if (!ZBgetStringLine(&cursor)) break;
    Exact e(t);
    std::vector<char> data(e.bytes);
    // The added zero lies outside the count in remaining, so the reader has a writable byte behind
    // the data but is not told of it.
    data.push_back(0);
    char *dc = data.data();
    long remaining = e.size(), length = 0;
    for (int i = 0; i < 4096 && remaining > 0; i++)
        if (!ZBgetDataLine(&dc, &remaining, &length)) break;
    FileBuffer fb;
    // One buffer serves both the line loop and the blob loop, so the second starts with whatever
    // state the first left; it is freed once after both.
    ZBinitFileBuffer(&fb);
    const char *fc = e.data();
    remaining = e.size();
    for (int i = 0; i < 4096 && remaining > 0; i++)
        if (!ZBgetStringFileLine(&fb, &fc, &remaining, int(setting % 2))) break;
    // The line loop has moved both the pointer and the count, so both are set back for the blob
    // loop.
    fc = e.data();
    remaining = e.size();
    for (int i = 0; i < 4096 && remaining > 0; i++)
        if (!ZBgetStringFileBlob(&fb, &fc, &remaining, setting / 2 % 2 ? "$$$$" : "\n\n")) break;
    ZBfreeFileBuffer(&fb);
    char line[64];
    const char *next = t.c_str();
    for (int i = 0; i < 4096 && next && *next; i++)
        if (!strline(line, setting % 2 ? sizeof line : 4, next, &next)) break;
    char buf[512];
    ZBsimpleFormatExpansion(buf, setting % 2 ? sizeof buf : 16, t.c_str(), int(setting / 2 % 2));
}

void replies(const std::string &t, unsigned setting) {
    int fds[2];
    if (pipe(fds) != 0) return;
    // The input fits the pipe's buffer: all of it is written before the read.
    size_t done = 0;
    // A write may take only part of the data, hence the loop. Nothing reads the pipe until it is
    // done, so inputs have to stay within the pipe's capacity or the write would block.
    while (done < t.size()) {
        const ssize_t w = write(fds[1], t.data() + done, t.size() - done);
        if (w <= 0) break;
        done += size_t(w);
    }
    // Closed before reading starts: with the write end still open the reader would wait for more
    // data instead of meeting the end of file.
    close(fds[1]);
    FileBuffer fb;
    ZBinitFileBuffer(&fb);
    long nread = 0;
    int linecount = 0;
    for (int i = 0; i < 256; i++) {
        // Setting % 3 chooses the reader: 2 reads words, while 0 and 1 read lines and are passed
        // on as the reply mode.
        const char *r = setting % 3 == 2
                            ? ZBgetServerWord(&fb, fds[0], " \t", "\r\n", 1, &nread, &linecount, nullptr)
                            : ZBgetServerLine(&fb, fds[0], 1, int(setting % 3), &nread, nullptr);
        if (!r || nread <= 0) break;
    }
    ZBfreeFileBuffer(&fb);
    close(fds[0]);
}

void xml(const std::string &t) {
    ZBlooksLikeXML(t.c_str());
    if (char *x = ZBreformatXML(t.c_str())) ZBfree(x);
}

void image(const std::string &t, unsigned setting) {
    if (!g_nimages) return;
    const FileFormat fmt = g_images[setting % unsigned(g_nimages)];
    zkit_fileinfo *fi = ZBopenMemoryString(t.data(), t.size(), 0, "r", fmt, nullptr);
    if (!fi) return;
    // The scope has to be set before the reader is configured, so that each record is read as a
    // structure.
    fi->readhint.readscope = READ_ENS;
    ZBconfigureFileReader(fi, 0);
    for (int i = 0; i < 16; i++) {
        zkit_ens *ens = nullptr;
        const int ok = ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens);
        if (ok && ens) ZBdestroyEns(ens, nullptr);
        // A failed record ends the loop at the end of the file or when no error is set. After an
        // error elsewhere in the file the loop goes on, so reading past a bad record is tried too,
        // within the 16 rounds.
        if (!ok && (fi->status.eof || !fi->status.error)) break;
    }
    ZBcloseFile(fi, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A static local is initialised on the first call only, so the library is set up once for all
    // inputs.
    static const bool started = start();
    (void)started;
    if (size < 1) return 0;
    // Byte 134 gives road 134 % 12 = 2 and setting 134 / 12 = 11. Settings run from 0 to 21, and
    // 21 occurs only for bytes 252 to 255, that is on roads 0 to 3.
    const unsigned road = data[0] % 12;
    const unsigned setting = data[0] / 12;
    const std::string t(reinterpret_cast<const char *>(data + 1), size - 1);
    switch (road) {
    case 0: numbers(t, setting); break;
    case 1: codecs(t, setting); break;
    case 2: urls(t, setting); break;
    case 3: words(t, setting); break;
    case 4: names(t, setting); break;
    case 5: formula(t, setting); break;
    case 6: patterns(t, setting); break;
    case 7: lines(t, setting); break;
    case 8: replies(t, setting); break;
    case 9: xml(t); break;
    // Roads 10 and 11 share one function; the offset of 22 keeps their settings apart. Byte 131 is
    // road 11 with setting 10, so image() gets 32 and, with six formats, uses entry 32 % 6 = 2.
    default: image(t, setting + (road - 10) * 22); break;
    }
    // Clears the error state, so that one input's failure does not carry over into the next.
    ZBresetError(-1);
    return 0;
}
