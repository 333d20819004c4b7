// The Parse members of the value types: a subscript text ("3", "2:5",
// "length", "x", "year", "km", "smiles") becomes the field index with which
// the output, input and element-access members address one part of a value.
//
// Field index layout: 0 or more is one field, element or component; 32766
// is the element count ("size", "length"); a two-level index packs a first
// part f in bits 0-14 and a second part s + 1 from bit 15 up; a slice
// without an end has s = 32767.  -1 names nothing (a message has been
// reported); -3 to -8 are pseudo fields of bit vectors and path texts.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "types/zkit_parse_int.h"

namespace {

// Translates subscript texts into 64-bit field indexes by trying a chain of rules and stopping at
// the first match. Scalar and record types mostly start in frame, which settles blank text and
// plain numbers, then look the word up in the property definition's names and a built-in list.
// Arrays and strings go through array_rules, which also reads slices; color and choice vectors
// read an element number, a dot and a field. Two-part results are formed in pack. No state is kept
// between calls, and builtin_parse gives the registry the member for a type code.
constexpr int64_t kSize = 32766, kOpenEnd = 32767, kShift = 32768;
constexpr int kBadSubscript = 319, kCompoundSyntax = 126, kSliceOrder = 487, kNoUnit = 498,
              kUnknownUnit = 499, kIncompatibleUnits = 500;

const char *name_of(PropDefinitionP ps) {
    return ps && ps->author.itemname ? ps->author.itemname : "unnamed property";
}

bool blank(const char *s) { return !s || !strnonempty(s); }
bool has_text(const char *s) { return s && strnonempty(s); }

// Returns -1 so that a caller can report and fail in one return statement; a null subscript
// appears in the message as an empty text.
int64_t bad(const char *sub, ErrorFuncP ef) {
    ZBerror(ef, kBadSubscript, sub ? sub : "");
    return -1;
}

// A whole unsigned integer: digits, then trailing blanks only.
bool whole_number(const char *s, int64_t *v) {
    // Testing the first character here refuses a sign or a leading blank before isinteger sees the
    // text, so "-1" cannot pass as an index. On false the output is left untouched.
    if (!s || !std::isdigit(static_cast<unsigned char>(*s)) || !isinteger(s, 0)) return false;
    *v = std::strtoll(s, nullptr, 10);
    return true;
}

// The position of the first field name of the definition that begins with
// the subscript, or -1.
int64_t field_name(PropDefinitionP ps, const char *sub) {
    if (!ps || blank(ps->subfields)) return -1;
    int index = -1;
    if (!strnlstr(ps->subfields, sub, -1, nullptr, &index)) return -1;
    return index;
}

// Folds the no-match value into -1, which lets callers test the sign. Entries with negative
// numbers, such as bitcount=-3, come back unchanged, so a list that has them needs a test against
// -1 and not for r >= 0.
int64_t nocase_enum(const char *sub, const char *names) {
    const int v = ZBdecodeNocaseEnum(sub, names);
    return v == ZB_ENUM_NOMATCH ? -1 : v;
}

// The frame every member shares: 1 when it settled the result.
bool frame(const char *sub, ErrorFuncP ef, int64_t *result) {
    // Blank text counts as settled too: the caller returns the -1 placed in result and does not go
    // on to its names.
    if (blank(sub)) {
        *result = bad(sub, ef);
        return true;
    }
    return whole_number(sub, result);
}

// The two-level index f + (s + 1) x 32768; false when it does not fit in
// 64 bits (the numbers of a subscript are any digits the user typed).
bool pack(int64_t f, int64_t s, int64_t *out) {
    // The sum is built up in out, so after false it holds no usable value. For "2:5", f = 2 and s
    // = 5 give (5 + 1) x 32768 + 2 = 196610; for "2:" the open end gives 32768 x 32768 + 2 =
    // 1073741826. The + 1 keeps a second part of 0 distinct from a plain index.
    return !__builtin_add_overflow(s, 1, out) && !__builtin_mul_overflow(*out, kShift, out) &&
           !__builtin_add_overflow(*out, f, out);
}

int64_t two_level(int64_t f, int64_t s, const char *sub, ErrorFuncP ef) {
    int64_t r;
    return pack(f, s, &r) ? r : bad(sub, ef);
}

// A slice "a:b"; b comes from the member on the rest.
template <typename Rest>
int64_t slice(const char *sub, const char *colon, bool ordered, ErrorFuncP ef, Rest rest) {
    // A text such as ":5" starts at element 0; otherwise strtoll stops by itself at the colon.
    const int64_t a = colon == sub ? 0 : std::strtoll(sub, nullptr, 10);
    int64_t b = kOpenEnd;
    if (colon[1]) {
        b = rest(colon + 1);
        // Only -1 means failure, since rest may return other negative numbers. The message here
        // names the whole subscript, where rest saw just the part after the colon.
        if (b == -1) return bad(sub, ef);
    }
    if (ordered && b < a) {
        ZBerror(ef, kSliceOrder);
        return -1;
    }
    return two_level(a, b, sub, ef);
}

bool is_enum_name(const char *penum, const char *word) {
    return has_text(penum) && ZBdecodeNocaseEnum(word, penum) != ZB_ENUM_NOMATCH;
}

// The definition's own field names are tried before the word lists, so a property can give its
// parts names that win over the built-in ones.
int64_t fixed_names(PropDefinitionP ps, const char *sub, ErrorFuncP ef, const char *names) {
    int64_t r;
    if (frame(sub, ef, &r)) return r;
    r = field_name(ps, sub);
    if (r >= 0) return r;
    // An enumeration on the property replaces the built-in names instead of adding to them: once
    // it has text, the default words are not looked at.
    r = nocase_enum(sub, ps && has_text(ps->penum) ? ps->penum : names);
    if (r >= 0) return r;
    ZBerror(ef, kCompoundSyntax, sub, name_of(ps));
    return -1;
}

int64_t name_list(const char *sub, ErrorFuncP ef, const char *names) {
    int64_t r;
    if (frame(sub, ef, &r)) return r;
    r = nocase_enum(sub, names);
    return r >= 0 ? r : bad(sub, ef);
}

// Commas join synonyms and colons separate entries. No numbers are written here, so an entry's
// place in the list fixes its index; a new name put in the middle would shift those after it.
// ZBcolorParse and ZBcolorvecParse share this list and so agree on the numbers.
const char *const kColorFields =
    "red,r:green,g:blue,b:rgb:opacity,alpha,a:rgba:luminance,grey:name:alphaname,opacityname:"
    "x11name,x11color,x11,hex:argb";
const char *const kChoiceFields = "datatype,valuetype:value:property:index,idx:name,fieldname";

}  // namespace

namespace zbparse {

// Singapore dollars have a number of their own (13): sharing 8 with IRD
// would convert into the wrong currency.  Output reads the same list.
const char *const kCurrencies =
    "USD,US$,$US,$=2:AUD,AU$,$AU,A$,$A=3:GBP,L=4:CAD,CA$,$CA,C$,$C=5:EUR,EU,Euro=6:HKD,HK$,$HK=7:"
    "IRD=8:JPY,YEN,Y=9:SGD,SG$,$SG=13:SEK=10:CHF=11:THB=12";

}  // namespace zbparse

extern "C" {

int64_t ZBarrayParse(PropValueP, PropDefinitionP ps, const char *sub, ErrorFuncP ef) {
    return zbparse::array_rules(ps, sub, ef, true);
}

int64_t ZBstringParse(PropValueP v, PropDefinitionP ps, const char *sub, ErrorFuncP ef) {
    // The array rules first, quietly: a path name that succeeds after them
    // leaves no message behind.
    int64_t r = zbparse::array_rules(ps, sub, ef, false);
    // A slice or field index ends the search here; -1 is the one value that sends the text on to
    // the path names.
    if (r != -1) return r;
    r = decode_enum(sub, "dirname=-5:rootname=-6:tail=-7:extension=-8");
    if (r != -1) return r;
    // Nothing matched, so the array rules run a second time with messages on, purely to report why
    // the subscript failed.
    return ZBarrayParse(v, ps, sub, ef);
}

int64_t ZBbvecParse(PropValueP, PropDefinitionP ps, const char *sub, ErrorFuncP ef) {
    int64_t r;
    if (frame(sub, ef, &r)) return r;
    // Bit vectors do not ask for ordered bounds: "5:2" is packed as written, 5 + 3 x 32768 =
    // 98309. The part after the colon goes through this member again, so it may be a bit name as
    // well as a number.
    if (const char *colon = std::strchr(sub, ':'))
        return slice(sub, colon, false, ef,
                     [ps, ef](const char *rest) { return ZBbvecParse(nullptr, ps, rest, ef); });
    // The property's bit names come before the counts, so an enumeration word "size" names a bit
    // here.
    if (ps && has_text(ps->penum)) {
        r = nocase_enum(sub, ps->penum);
        if (r >= 0) return r;
    }
    r = nocase_enum(sub, "size=32766:bitcount,setbitcount=-3:clearbitcount,unsetbitcount=-4");
    // The counts are negative results, which a test for r >= 0 would turn into failures.
    if (r != -1 && r != ZB_ENUM_NOMATCH) return r;
    return bad(sub, ef);
}

int64_t ZBbitParse(PropValueP, PropDefinitionP ps, const char *sub, ErrorFuncP ef) {
    int64_t r;
    if (frame(sub, ef, &r)) return r;
    r = field_name(ps, sub);
    if (r >= 0) return r;
    if (ps && has_text(ps->penum)) {
        const int64_t set = ZBdecodeBitsetEnum64(sub, ps->penum);
        if (set != -1) {
            // Without a leading ^ the mask itself is the index. With it a bit number is wanted:
            // the helper's count starts at 1, with 0 for no bit, so a mask of 8 gives 4 and the
            // result is 3.
            if (ps->penum[0] != '^') return set;
            const int first = ZBfirstBitSet64(static_cast<uint32_t>(set), static_cast<uint32_t>(static_cast<uint64_t>(set) >> 32));
            if (first > 0) return first - 1;
        }
    }
    return bad(sub, ef);
}

int64_t ZBintpairParse(PropValueP, PropDefinitionP ps, const char *sub, ErrorFuncP ef) {
    return fixed_names(ps, sub, ef, "x:y");
}

int64_t ZBiquadParse(PropValueP, PropDefinitionP ps, const char *sub, ErrorFuncP ef) {
    return fixed_names(ps, sub, ef, "x1,x:y1,y:x2,w:y2,h");
}

int64_t ZBidxParse(PropValueP, PropDefinitionP ps, const char *sub, ErrorFuncP ef) {
    return fixed_names(ps, sub, ef, "ensclass,eclass:enscount,ecount:molclass,mclass:molcount,mcount");
}

int64_t ZBifpParse(PropValueP, PropDefinitionP ps, const char *sub, ErrorFuncP ef) {
    return fixed_names(ps, sub, ef, "int:float,double");
}

int64_t ZBconversionParse(PropValueP, PropDefinitionP ps, const char *sub, ErrorFuncP ef) {
    int64_t r;
    if (frame(sub, ef, &r)) return r;
    // A plain number has already left through frame, so it is taken as a unit number even when the
    // property has no unit.
    if (!ps || blank(ps->punit)) {
        ZBerror(ef, kNoUnit);
        return -1;
    }
    const int own = ZBdecodeNocaseEnum(ps->punit, ZB_UNIT_ENUM);
    const int want = ZBdecodeNocaseEnum(sub, ZB_UNIT_ENUM);
    if (own == ZB_ENUM_NOMATCH || want == ZB_ENUM_NOMATCH) {
        ZBerror(ef, kUnknownUnit);
        return -1;
    }
    // Two known units are not enough; they must also measure the same kind of quantity. The
    // property's own unit serves just for this test, and the result is the number of the wanted
    // one.
    if (!ZBcheckUnitConvertability(own, want)) {
        ZBerror(ef, kIncompatibleUnits);
        return -1;
    }
    return want;
}

int64_t ZBdoubleParse(PropValueP v, PropDefinitionP ps, const char *sub, ErrorFuncP ef) {
    return ZBconversionParse(v, ps, sub, ef);
}

int64_t ZBfloatpairParse(PropValueP v, PropDefinitionP ps, const char *sub, ErrorFuncP ef) {
    const char *dot = sub ? std::strchr(sub, '.') : nullptr;
    if (!dot) return ZBintpairParse(v, ps, sub, ef);
    char part[64];
    const size_t n = static_cast<size_t>(dot - sub);
    // The buffer needs one byte for the terminator, so a component text of 64 or more characters
    // is refused before the copy.
    if (n >= sizeof part) return bad(sub, ef);
    std::memcpy(part, sub, n);
    part[n] = 0;
    const int64_t comp = ZBintpairParse(v, ps, part, ef);
    if (comp == -1) return -1;
    const int64_t unit = ZBconversionParse(v, ps, dot + 1, ef);
    if (unit == -1) return -1;
    // For "1.7" the component is 1 and the unit number 7, which pack to 1 + 8 x 32768 = 262145.
    // Without a dot the plain component index was returned above and no conversion is asked for.
    return two_level(comp, unit, sub, ef);
}

int64_t ZBdateParse(PropValueP, PropDefinitionP, const char *sub, ErrorFuncP ef) {
    int64_t r;
    if (frame(sub, ef, &r)) return r;
    r = decode_enum(sub,
                    "year:month:day:hour,hours:minute,minutes:second,seconds:weekday:yearday:date:"
                    "time:timezone,zone,tz:timestamp");
    return r >= 0 ? r : bad(sub, ef);
}

int64_t ZBcolorParse(PropValueP, PropDefinitionP, const char *sub, ErrorFuncP ef) {
    return name_list(sub, ef, kColorFields);
}

int64_t ZBurlParse(PropValueP, PropDefinitionP, const char *sub, ErrorFuncP ef) {
    return name_list(sub, ef,
                     "hash,anchor:host:hostname:href:pathname,path:port:protocol,proto:search,cgi:"
                     "text:user:password,passwd:target:directory,dir:file:ipaddr,ip:qrcode,qr");
}

int64_t ZBstructureParse(PropValueP, PropDefinitionP, const char *sub, ErrorFuncP ef) {
    return name_list(sub, ef, "smiles:smarts:inchi:jme:sln:minimol:packed:sdf:mol2:mrv:cml:pdb");
}

int64_t ZBreactionParse(PropValueP, PropDefinitionP, const char *sub, ErrorFuncP ef) {
    return name_list(sub, ef, "smiles:smirks:packed:rxn:mrv:cml");
}

int64_t ZBfileParse(PropValueP, PropDefinitionP ps, const char *sub, ErrorFuncP ef) {
    int64_t r;
    if (frame(sub, ef, &r)) return r;
    r = nocase_enum(sub,
                    "name,filename:content:size:mode:format,mimetype,mime:owner,uid:group,gid:"
                    "readtime,atime:writetime,mtime:createtime,ctime:base64content,base64:"
                    "dataurlcontent,dataurl:hexcontent,hex");
    if (r >= 0) return r;
    ZBerror(ef, kCompoundSyntax, sub, name_of(ps));
    return -1;
}

int64_t ZBcurrencyParse(PropValueP, PropDefinitionP, const char *sub, ErrorFuncP ef) {
    int64_t r;
    if (frame(sub, ef, &r)) return r;
    r = nocase_enum(sub, "amount,value:currency");
    if (r >= 0) return r;
    // The currency numbers start at 2, clear of the two entries tried just before, so one index
    // tells a field from a conversion into a currency.
    r = nocase_enum(sub, zbparse::kCurrencies);
    return r >= 0 ? r : bad(sub, ef);
}

// An element number is required, so a color field name on its own is refused; it would not say
// which color is meant.
int64_t ZBcolorvecParse(PropValueP, PropDefinitionP, const char *sub, ErrorFuncP ef) {
    if (!sub || !std::isdigit(static_cast<unsigned char>(*sub))) return bad(sub, ef);
    const int64_t element = std::strtoll(sub, nullptr, 10);
    const char *dot = std::strchr(sub, '.');
    if (!dot) return element;
    const int64_t field = decode_enum(dot + 1, kColorFields);
    if (field < 0) return bad(sub, ef);
    return two_level(element, field, sub, ef);
}

int64_t ZBchoiceParse(PropValueP, PropDefinitionP ps, const char *sub, ErrorFuncP ef) {
    int64_t r;
    if (frame(sub, ef, &r)) return r;
    if (ps) {
        r = ZBgetNamedCompoundFieldIndex(ps, sub);
        if (r >= 0) return r;
    }
    r = decode_enum(sub, kChoiceFields);
    // The offset of 256 keeps these general fields apart from low member indexes, which the
    // compound lookup returned unchanged. Member names are tried first and therefore win over a
    // general field of the same name.
    if (r >= 0) return 256 + r;
    ZBerror(ef, kCompoundSyntax, sub, name_of(ps));
    return -1;
}

int64_t ZBchoicevecParse(PropValueP v, PropDefinitionP ps, const char *sub, ErrorFuncP ef) {
    if (!sub || !std::isdigit(static_cast<unsigned char>(*sub))) {
        ZBerror(ef, kCompoundSyntax, sub ? sub : "", name_of(ps));
        return -1;
    }
    int64_t r;
    // Plain elements are settled first; what remains must have a dot. "3.2" gives element 3 and
    // member 2, packed as 3 + 3 x 32768 = 98307.
    if (whole_number(sub, &r)) return r;
    const int64_t element = std::strtoll(sub, nullptr, 10);
    const char *dot = std::strchr(sub, '.');
    if (!dot) return bad(sub, ef);
    const int64_t field = ZBchoiceParse(v, ps, dot + 1, ef);
    if (field == -1) return bad(sub, ef);
    return two_level(element, field, sub, ef);
}

}  // extern "C"

namespace zbparse {

int64_t array_rules(PropDefinitionP ps, const char *sub, ErrorFuncP ef, bool report) {
    auto fail = [&]() -> int64_t { return report ? bad(sub, ef) : -1; };
    if (blank(sub)) return fail();
    int64_t r;
    if (whole_number(sub, &r)) return r;
    if (const char *colon = std::strchr(sub, ':')) {
        const int64_t a = colon == sub ? 0 : std::strtoll(sub, nullptr, 10);
        int64_t b = kOpenEnd;
        if (colon[1]) {
            // The end is parsed quietly so that a failure leaves a single message, about the whole
            // subscript. It may be a word: "1:length" gives b = 32766 and packs to 1 + 32767 x
            // 32768 = 1073709057.
            b = array_rules(ps, colon + 1, ef, false);
            if (b == -1) return fail();
        }
        // Equal bounds such as "3:3" pass; "5:2" fails with the order message instead of the
        // general one.
        if (b < a) {
            if (report) ZBerror(ef, kSliceOrder);
            return -1;
        }
        return pack(a, b, &r) ? r : fail();
    }
    if (std::strcmp(sub, "length") == 0) return kSize;
    // "size" gives way when the property's enumeration has that word; the text then goes on to the
    // field names. "length" is matched beforehand and has no such exception.
    if (std::strcmp(sub, "size") == 0 && !(ps && is_enum_name(ps->penum, "size"))) return kSize;
    r = field_name(ps, sub);
    return r >= 0 ? r : fail();
}

ZBPvParseFunc builtin_parse(int code) {
    switch (code) {
        case P_BLOB:
        case P_BYTEVEC:
        case P_SHORTVEC:
        case P_INTVEC:
        case P_FLOATVEC:
        case P_DOUBLEVEC:
        case P_STRINGVEC:
        case P_TENSOR:
        case P_UNICODE:
        case P_UINT64VEC:
        case P_UNICODEVEC:
        case P_INTPAIRVEC: return ZBarrayParse;
        case P_STRING: return ZBstringParse;
        case P_BITVEC: return ZBbvecParse;
        case P_BIT: return ZBbitParse;
        case P_INTPAIR: return ZBintpairParse;
        case P_FLOATPAIR: return ZBfloatpairParse;
        case P_IQUAD: return ZBiquadParse;
        case P_IDX: return ZBidxParse;
        case P_IFPAIR: return ZBifpParse;
        case P_FLOAT:
        case P_DOUBLE: return ZBdoubleParse;
        case P_DATE:
        case P_TIME:
        case P_DATETIME: return ZBdateParse;
        case P_COLOR: return ZBcolorParse;
        case P_COLORVEC: return ZBcolorvecParse;
        case P_CHOICE: return ZBchoiceParse;
        case P_CHOICEVEC: return ZBchoicevecParse;
        case P_CURRENCY: return ZBcurrencyParse;
        case P_URL: return ZBurlParse;
        case P_DISKFILE:
        case P_MAPFILE: return ZBfileParse;
        case P_STRUCTURE:
        case P_SUBSTRUCTURE: return ZBstructureParse;
        case P_REACTIONDATA: return ZBreactionParse;
        // Types without a case get a null Parse member in their registry row, so a caller has to
        // test the pointer before using it.
        default: return nullptr;
    }
}

}  // namespace zbparse
