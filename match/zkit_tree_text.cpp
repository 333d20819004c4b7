// The brace text form of feature trees: written into a buffer or to a
// stream, and read back in data syntax (names and string values) or in
// query syntax (logic words, constants, comparisons and structures).
//
// A node is its own text, then, when it has children, one blank and each
// child in braces, separated by blanks.  Every walk uses an explicit stack;
// a text of any depth is written and read without recursion.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/zkit_global_int.h"
#include "include/zorbek.h"
#include "match/zkit_tree_int.h"
#include "types/zkit_output_int.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr int kNoMemory = 1;
constexpr int kQuerySyntax = 223;
constexpr int kQueryFieldCount = 224;
constexpr int kMalformedTree = 225;
constexpr int kBufferTooSmall = 375;

// Flag bits of the text members used here.
constexpr uint32_t kQuote = 0x1, kSymbolic = 0x10, kBraces = 0x20, kLines = 0x4000;
constexpr uint32_t kRefused = 0x200 | 0x80000;

bool secondary(const FeatureTreeP n, unsigned i) {
    return n->linkflags && (n->linkflags[i] & FTREE_LINK_SECONDARY);
}

bool blank_text(const char *s) {
    if (!s) return true;
    for (; *s; s++)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r' && *s != '\v' && *s != '\f')
            return false;
    return true;
}

const char *op_word(ComparisonMode op) {
    switch (op) {
        case OP_UNDEFINED: return "? ";
        case OP_LT: return "< ";
        case OP_LE: return "<= ";
        case OP_EQ: return "= ";
        case OP_GE: return ">= ";
        case OP_GT: return "> ";
        case OP_NE: return "!= ";
        case OP_IN: return "in ";
        case OP_NOTIN: return "notin ";
        // Written as a word, so that the query reader takes it back.
        case OP_RANGE: return "range ";
        default: return "";
    }
}

bool is_integer(const char *s) {
    if (!s || !*s) return false;
    if (*s == '-' || *s == '+') s++;
    if (!*s) return false;
    for (; *s; s++)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// A value's text by its type's text member, appended; false when the
// member fails.
bool value_text(ZBPvStringOutputFunc f, PropValueP v, uint32_t flags, intptr_t pass,
                const char *penum, PropDefinitionP ps, std::string &out) {
    if (!f) return false;
    char small[128];
    size_t len = 0;
    if (f(small, sizeof small, v, flags, pass, penum, 0, ps, -1, &len)) {
        out.append(small, len);
        return true;
    }
    if (len + 1 < sizeof small) return false;
    for (std::string big(1024, '\0'); big.size() <= (size_t(1) << 28); big.resize(big.size() * 8)) {
        len = 0;
        if (f(big.data(), big.size(), v, flags, pass, penum, 0, ps, -1, &len)) {
            out.append(big.data(), len);
            return true;
        }
        if (len + 1 < big.size()) return false;
    }
    return false;
}

// A written value holds more than one plain word.
bool needs_braces(const std::string &s, size_t from) {
    for (size_t i = from; i < s.size(); i++) {
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '{' || c == '}') return true;
    }
    return false;
}

// The tree writer: the text goes into a string; the file form sends it to
// its stream before every value, which the value types' file members write.
struct Writer {
    Writer(uint32_t f, intptr_t p) : flags(f), pass(p) {}
    uint32_t flags;
    intptr_t pass;
    FILE *fp = nullptr;  // file form
    int indent = 0;
    int *lines = nullptr;
    std::string out;
    bool failed = false;  // a value output failed

    bool lines_layout() const { return fp && (flags & kLines); }

    char last = 0;  // the last character sent on

    bool ends_blank() const { return out.empty() ? last == ' ' : out.back() == ' '; }

    size_t written = 0;   // bytes handed to the stream
    void flush() {
        if (fp && !out.empty()) {
            last = out.back();
            if (zb_item_fwrite(out.data(), out.size(), fp) != out.size()) failed = true;
            written += out.size();
            out.clear();
        }
    }

    void name(const char *nm) {
        PropValue v = pv_null;
        v.S.s = const_cast<char *>(nm);
        if (!value_text(pvtab[P_STRING].stringoutput, &v, flags | kQuote | kBraces, pass, nullptr,
                        nullptr, out))
            failed = true;
    }

    void newline(int level) {
        out += '\n';
        for (int i = 0; i < level; i++) out += '\t';
    }

    void values(FeatureTreeP n) {
        if (!n->nvalues || !n->values) return;
        const int type = static_cast<int>(n->pvtype);
        if (type < 0 || type >= ZB_MAX_VALUE_TYPES) {
            failed = true;
            return;
        }
        zkit_valuetypedesc &row = pvtab[type];
        const bool list = n->nvalues > 1;
        if (fp) {
            if (list) {
                out += '{';
                if (lines_layout()) {
                    newline(indent);
                    if (lines) ++*lines;
                } else {
                    out += ' ';
                }
            }
            for (unsigned i = 0; i < n->nvalues; i++) {
                if (i) {
                    if (lines_layout()) newline(indent > 0 ? indent - 1 : 0);
                    else out += ' ';
                }
                flush();
                if (!row.fileoutput ||
                    row.fileoutput(fp, &n->values[i], flags | kQuote | kBraces, pass, n->penum, 0,
                                   n->ps, indent + 3, -1, nullptr, lines) < 0)
                    failed = true;
            }
            if (list) {
                if (lines_layout()) {
                    newline(indent > 0 ? indent - 1 : 0);
                    if (lines) ++*lines;
                }
                out += '}';
            }
            return;
        }
        const size_t start = out.size();
        if (list) out += '{';
        for (unsigned i = 0; i < n->nvalues; i++) {
            if (i) out += ' ';
            if (!value_text(row.stringoutput, &n->values[i], flags | kQuote | kSymbolic | kBraces,
                            pass, n->penum, n->ps, out))
                failed = true;
        }
        if (list) {
            out += '}';
        } else if (needs_braces(out, start)) {
            // One value of several words goes in braces, so that reading
            // it back gives one value.
            out.insert(start, 1, '{');
            out += '}';
        }
    }

    // The node's own text (a secondary link: "~" and the target's number).
    void node_text(FeatureTreeP n, bool link) {
        if (link) {
            out += '~';
            out += std::to_string(n->index);
            return;
        }
        switch (n->type) {
            case FTREE_PUREDATA:
                name(n->name ? n->name : "");
                out += ' ';
                values(n);
                // Without values, children would be read back as values.
                if (!n->nvalues && n->nchildren) out += "{}";
                break;
            case FTREE_PROPDATA:
                if (n->name && *n->name && !is_integer(n->name)) {
                    name(n->name);
                    out += ' ';
                }
                out += n->ps && n->ps->author.itemname ? n->ps->author.itemname : "?";
                out += ' ';
                out += op_word(n->op);
                values(n);
                break;
            case FTREE_AND: out += "and "; break;
            case FTREE_OR: out += "or "; break;
            case FTREE_XOR: out += "xor "; break;
            case FTREE_NOT: out += "not "; break;
            case FTREE_TRUE: out += "true "; break;
            case FTREE_FALSE: out += "false "; break;
            case FTREE_STRUCTURE: {
                out += "structure ";
                out += op_word(n->op);
                if (!n->ens) {
                    out += "{}";
                    break;
                }
                size_t len = 0;
                char *blob = ZBcreateEnsBlob(n->ens, &len, nullptr, nullptr, 0, 1, nullptr, nullptr);
                if (!blob) {
                    failed = true;
                    break;
                }
                out.append(blob, std::strlen(blob));
                ZBfree(blob);
                break;
            }
            default: values(n); break;
        }
    }

    // The subtree of top: node texts, children in braces.
    void subtree(FeatureTreeP top) {
        struct Frame {
            FeatureTreeP n;
            unsigned next;
        };
        std::vector<Frame> stack;
        node_text(top, false);
        stack.push_back({top, 0});
        while (!stack.empty()) {
            Frame &f = stack.back();
            FeatureTreeP n = f.n;
            if (f.next >= n->nchildren) {
                stack.pop_back();
                if (!stack.empty()) out += '}';
                if (fp && out.size() > 8192) flush();
                continue;
            }
            const unsigned i = f.next++;
            FeatureTreeP c = n->children[i];
            if (!c) continue;
            if (!ends_blank()) out += ' ';
            out += '{';
            if (secondary(n, i)) {
                node_text(c, true);
                out += '}';
                continue;
            }
            node_text(c, false);
            stack.push_back({c, 0});
        }
    }
};

// Writes the node with element number idx alone (no children), the depth
// and parent's number after it when asked.
bool single_node(Writer &w, FeatureTreeP top, int64_t idx, bool position) {
    int64_t left = idx;
    FeatureTreeP n = ZBfindSubtreeByIndex(top, &left);
    if (!n) return true;
    w.node_text(n, false);
    if (position) {
        w.out += ' ';
        w.out += std::to_string(n->depth);
        w.out += ' ';
        w.out += std::to_string(n->father ? n->father->index : -1L);
    }
    return true;
}

// ---- reading ------------------------------------------------------------------------

// A text split into words the way the list splitter does (white space
// separates; a braced word is its content taken verbatim, nesting counted;
// quoted and plain words resolve backslash escapes), but without copying
// braced words: their content is a span of the one text, and the closing
// brace of every opening one is found in one pass, so that reading a tree
// costs time linear in its text whatever its depth.
struct Lexer {
    const char *s;
    size_t n;
    std::vector<int32_t> close;  // per opening brace: its closing brace, -1 none

    explicit Lexer(const char *text) : s(text ? text : ""), n(std::strlen(s)) {
        close.assign(n, -1);
        std::vector<int32_t> open;
        for (size_t i = 0; i < n; i++) {
            if (s[i] == '\\') {
                i++;
            } else if (s[i] == '{') {
                open.push_back(static_cast<int32_t>(i));
            } else if (s[i] == '}' && !open.empty()) {
                close[static_cast<size_t>(open.back())] = static_cast<int32_t>(i);
                open.pop_back();
            }
        }
    }

    struct Word {
        bool braced;
        size_t b, e;       // braced: the content
        std::string text;  // the others: the resolved text
    };

    static bool space(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }

    // The words of [b, e); false on a syntax error.
    bool split(size_t b, size_t e, std::vector<Word> &out) const {
        out.clear();
        size_t i = b;
        while (true) {
            while (i < e && space(s[i])) i++;
            if (i >= e) return true;
            Word w{false, 0, 0, {}};
            if (s[i] == '{') {
                const int32_t c = close[i];
                if (c < 0 || static_cast<size_t>(c) >= e) return false;
                w.braced = true;
                w.b = i + 1;
                w.e = static_cast<size_t>(c);
                i = static_cast<size_t>(c) + 1;
            } else if (s[i] == '"' || s[i] == '\'') {
                // Texts in double quotes, names (enumeration values) in
                // single quotes.
                const char q = s[i++];
                while (i < e && s[i] != q) {
                    if (s[i] == '\\' && i + 1 < e) i++;
                    w.text += s[i++];
                }
                if (i >= e) return false;
                i++;
            } else {
                while (i < e && !space(s[i])) {
                    if (s[i] == '\\' && i + 1 < e) i++;
                    w.text += s[i++];
                }
            }
            if (i < e && !space(s[i])) return false;
            out.push_back(std::move(w));
        }
    }

    std::string text(const Word &w) const { return w.braced ? std::string(s + w.b, w.e - w.b) : w.text; }
    std::string text(size_t b, size_t e) const { return std::string(s + b, e - b); }
};

int logic_type(const char *w) {
    if (!std::strcmp(w, "and")) return FTREE_AND;
    if (!std::strcmp(w, "or")) return FTREE_OR;
    if (!std::strcmp(w, "xor")) return FTREE_XOR;
    if (!std::strcmp(w, "not")) return FTREE_NOT;
    if (!std::strcmp(w, "true")) return FTREE_TRUE;
    if (!std::strcmp(w, "false")) return FTREE_FALSE;
    if (!std::strcmp(w, "structure")) return FTREE_STRUCTURE;
    return -1;
}

struct Reader {
    Reader(const Lexer &l, bool q, ContextP c, ErrorFuncP e) : lx(l), query(q), ctx(c), ef(e) {}
    const Lexer &lx;
    bool query;
    ContextP ctx;
    ErrorFuncP ef;
    // Children still to read: their text span and parent.
    struct Item {
        size_t b, e;
        FeatureTreeP parent;
    };
    std::vector<Item> todo;
    // Secondary links, made once every node exists: holder and name.
    std::vector<std::pair<FeatureTreeP, std::string>> links;
    std::vector<Lexer::Word> w;

    // Reads one node of the span under parent; children and links are
    // queued.  The node, the parent for a link, or NULL on failure.
    // A link read first (the text is only a link) is made at once and its
    // target returned.
    FeatureTreeP node(size_t b, size_t e, FeatureTreeP parent, bool first_node) {
        if (!lx.split(b, e, w) || w.empty()) {
            if (query) ZBerror(ef, kQueryFieldCount, lx.text(b, e).c_str());
            return nullptr;
        }
        const std::string first = lx.text(w[0]);
        if (!first.empty() && first[0] == '~' && (!query || w.size() == 1)) {
            if (!parent) return nullptr;
            if (first_node) {
                FeatureTreeP t = ZBappendStringNode(parent, first.c_str(), nullptr, nullptr, P_STRING,
                                                    nullptr, FTREE_PUREDATA, ctx, ef);
                if (!t && query) ZBerror(ef, kQuerySyntax, first.c_str());
                return t;
            }
            links.emplace_back(parent, first);
            return parent;
        }
        return query ? query_node(b, e, parent, first) : data_node(parent, first);
    }

    void queue_children(size_t from, FeatureTreeP n, bool skip_blank) {
        // Children are read in order: pushed last first.
        for (size_t i = w.size(); i-- > from;) {
            const Lexer::Word &c = w[i];
            if (c.braced) {
                if (skip_blank) {
                    size_t k = c.b;
                    while (k < c.e && Lexer::space(lx.s[k])) k++;
                    if (k == c.e) continue;
                }
                todo.push_back({c.b, c.e, n});
            } else {
                if (skip_blank && blank_text(c.text.c_str())) continue;
                if (c.text[0] == '~') {
                    links.emplace_back(n, c.text);
                    continue;
                }
                // A plain word: its own text, kept as a string of its own.
                extra.push_back(c.text);
                todo.push_back({kExtra + extra.size() - 1, 0, n});
            }
        }
    }
    static constexpr size_t kExtra = size_t(1) << 62;
    std::vector<std::string> extra;

    FeatureTreeP data_node(FeatureTreeP parent, const std::string &name) {
        const std::string values = w.size() > 1 ? lx.text(w[1]) : std::string();
        FeatureTreeP n = ZBappendStringNode(where(parent), name.c_str(), values.c_str(), nullptr,
                                            P_STRING, nullptr, FTREE_PUREDATA, ctx, ef);
        if (n) queue_children(2, n, true);
        return placed(n, parent, true);
    }

    FeatureTreeP query_node(size_t b, size_t e, FeatureTreeP parent, const std::string &first) {
        const int kind = logic_type(first.c_str());
        const size_t nw = w.size();
        if (kind == FTREE_AND || kind == FTREE_OR || kind == FTREE_XOR || kind == FTREE_NOT ||
            kind == FTREE_TRUE || kind == FTREE_FALSE) {
            const bool fits = kind == FTREE_NOT                             ? nw == 2
                              : kind == FTREE_TRUE || kind == FTREE_FALSE ? nw == 1
                                                                          : nw >= 3;
            if (!fits) {
                ZBerror(ef, kQueryFieldCount, lx.text(b, e).c_str());
                return nullptr;
            }
            FeatureTreeP n = ZBappendLogicNode(where(parent), nullptr,
                                               static_cast<FeatureTreeNodeType>(kind), ctx, ef,
                                               static_cast<FeatureTreeP>(nullptr));
            if (n) queue_children(1, n, false);
            return placed(n, parent, false);
        }
        if (kind == FTREE_STRUCTURE) {
            // structure <operator> <structure text>, as the writer gives it.
            const std::string opw = nw == 3 ? lx.text(w[1]) : std::string();
            const int op = opw == "?" ? OP_UNDEFINED : ZBdecodeComparisonMode(opw.c_str(), 1, 1);
            if (nw != 3 || op < 0 || (op == OP_UNDEFINED && opw != "?")) {
                ZBerror(ef, kQueryFieldCount, lx.text(b, e).c_str());
                return nullptr;
            }
            const std::string blob = lx.text(w[2]);
            zkit_ens *ens = nullptr;
            if (!blank_text(blob.c_str())) {
                ens = ZBdecodeEnsBlob(nullptr, blob.c_str(), -1, 1, 0, 0, nullptr);
                if (!ens) {
                    ZBerror(ef, kQuerySyntax, blob.c_str());
                    return nullptr;
                }
            }
            FeatureTreeP n = ZBappendStructureNode(where(parent), nullptr, ens,
                                                   static_cast<ComparisonMode>(op), 0, ctx, ef);
            if (!n && ens) ZBdestroyEns(ens, nullptr);
            return placed(n, parent, false);
        }
        const std::string propword = nw == 4 ? lx.text(w[1]) : first;
        if (!ZBlooksLikeProperty(propword.c_str())) {
            ZBerror(ef, kQuerySyntax, propword.c_str());
            return nullptr;
        }
        PropDefinitionP ps =
            nw == 3 || nw == 4 ? ZBgetPropDefinition(ZBPROP(propword.c_str()), 0x2) : nullptr;
        if (!ps) {
            ZBerror(ef, kQueryFieldCount, lx.text(b, e).c_str());
            return nullptr;
        }
        int type = ps->pvtype;
        std::string penum = ps->penum ? ps->penum : "";
        int subfield = -1;
        char field[256];
        if (ps->pvtype == P_COMPOUND &&
            ZBpropSubfield(field, propword.c_str(), static_cast<int>(sizeof field) - 1)) {
            const int64_t k = ZBgetNamedCompoundFieldIndex(ps, field);
            if (k >= 0) {
                subfield = static_cast<int>(k);
                type = ZBgetSubfieldType(ps, ps->pvtype, subfield, 0);
                if (!penum.empty()) {
                    int count = 0;
                    char **words = nullptr;
                    std::string one;
                    if (strsplit(penum.c_str(), nullptr, &count, &words) && k < count) one = words[k];
                    ZBfree(words);
                    penum = one;
                }
            }
        }
        const std::string opword = lx.text(w[nw - 2]);
        const int op = opword == "?" ? OP_UNDEFINED : ZBdecodeComparisonMode(opword.c_str(), 1, 1);
        if (type < 0 || (op <= OP_UNDEFINED && opword != "?")) {
            ZBerror(ef, kQueryFieldCount, lx.text(b, e).c_str());
            return nullptr;
        }
        const std::string values = lx.text(w[nw - 1]);
        const std::string name = nw == 4 ? first : std::string();
        FeatureTreeP n = ZBappendStringNode(where(parent), nw == 4 ? name.c_str() : nullptr, nullptr,
                                            penum.empty() ? nullptr : penum.c_str(),
                                            static_cast<PropValueType>(type), ps, FTREE_PROPDATA,
                                            ctx, ef);
        if (!n) return nullptr;
        if (!read_values(n, values, ps)) {
            ZBrecursiveTreeFree(n, 1, ef);
            return nullptr;
        }
        placed(n, parent, nw == 4);
        n->subfield = subfield;
        n->op = static_cast<ComparisonMode>(op);
        n->ps = ps;
        ZBincrPropRefcount(ps);
        return n;
    }

    // Nodes below the first are made detached and gathered per parent;
    // each parent's children are put in place at the end, in one pass
    // (linking them one by one would compare names with every sibling).
    bool making_top = true;
    struct Kid {
        FeatureTreeP n;
        bool named;  // named by the text (else by position)
    };
    std::unordered_map<FeatureTreeP, std::vector<Kid>> kids;
    std::vector<FeatureTreeP> parents;  // in the order their first child came

    FeatureTreeP where(FeatureTreeP parent) const { return making_top ? parent : nullptr; }
    FeatureTreeP placed(FeatureTreeP n, FeatureTreeP parent, bool named) {
        if (!n || making_top) return n;
        auto &v = kids[parent];
        if (v.empty()) parents.push_back(parent);
        v.push_back({n, named});
        return n;
    }

    // Frees the nodes made detached (on failure).
    void drop_pending() {
        for (auto &[p, v] : kids)
            for (Kid &k : v) ZBrecursiveTreeFree(k.n, 0, ef);
        kids.clear();
        parents.clear();
    }

    // The nodes of subtrees that a later namesake replaced, while links are
    // queued: the links they hold go with them (made once install ends).
    std::unordered_set<FeatureTreeP> gone;
    void note_gone(FeatureTreeP top) {
        if (links.empty()) return;
        std::vector<FeatureTreeP> stack{top};
        while (!stack.empty()) {
            FeatureTreeP n = stack.back();
            stack.pop_back();
            gone.insert(n);
            for (unsigned i = 0; i < n->nchildren; i++)
                if (n->children[i] && !secondary(n, i)) stack.push_back(n->children[i]);
        }
    }
    void drop_gone_links() {
        if (gone.empty()) return;
        size_t k = 0;
        for (auto &l : links)
            if (!gone.count(l.first)) links[k++] = std::move(l);
        links.resize(k);
        gone.clear();
    }

    // Puts every parent's children in place, children lists before their
    // parents', with the names linking would give: an unnamed child the
    // lowest decimal name no earlier sibling has, a named child replacing
    // an earlier namesake.
    bool install() {
        for (size_t pi = parents.size(); pi-- > 0;) {
            FeatureTreeP p = parents[pi];
            std::vector<Kid> &v = kids[p];
            const size_t m = v.size();
            std::vector<FeatureTreeP> out;
            out.reserve(m);
            std::unordered_map<std::string, size_t> pos;
            std::vector<char> taken(m + 1, 0);
            size_t k = 0;
            for (Kid &c : v) {
                if (!c.named) {
                    while (k <= m && taken[k]) k++;
                    char *nm = ZBdupString(std::to_string(k).c_str(), c.n->context);
                    if (!nm) return ZBerror(ef, kNoMemory), false;
                    if (c.n->name) ZBcontextFree(c.n->name, c.n->context);
                    c.n->name = nm;
                }
                const char *nm = c.n->name ? c.n->name : "";
                if (is_integer(nm) && nm[0] != '-' && nm[0] != '+' && (nm[0] != '0' || !nm[1])) {
                    const unsigned long x = std::strtoul(nm, nullptr, 10);
                    if (x <= m) taken[x] = 1;
                }
                auto it = pos.find(nm);
                if (it != pos.end()) {
                    note_gone(out[it->second]);
                    ZBrecursiveTreeFree(out[it->second], 0, ef);
                    out[it->second] = c.n;
                } else {
                    pos.emplace(nm, out.size());
                    out.push_back(c.n);
                }
            }
            auto *children = static_cast<FeatureTreeP *>(ZBmalloc(out.size() * sizeof(FeatureTreeP)));
            auto *flags = static_cast<uint32_t *>(ZBcalloc(out.size() * sizeof(uint32_t)));
            if (!children || !flags) {
                ZBfree(children);
                ZBfree(flags);
                return ZBerror(ef, kNoMemory), false;
            }
            for (size_t i = 0; i < out.size(); i++) {
                children[i] = out[i];
                out[i]->father = p;
            }
            ZBfree(p->children);
            ZBfree(p->linkflags);
            p->children = children;
            p->linkflags = flags;
            p->nchildren = static_cast<unsigned>(out.size());
            v.clear();
        }
        kids.clear();
        parents.clear();
        drop_gone_links();
        return true;
    }

    // The values of a comparison, word by word in the node's type; the
    // words are split as the writer quotes them (names of enumeration
    // values in single quotes).
    bool read_values(FeatureTreeP n, const std::string &text, PropDefinitionP ps) {
        const int type = static_cast<int>(n->pvtype);
        if (type < 0 || type >= ZB_MAX_VALUE_TYPES || !pvtab[type].stringinput) return false;
        Lexer vl(text.c_str());
        std::vector<Lexer::Word> vw;
        if (!vl.split(0, vl.n, vw)) return false;
        if (vw.empty()) return true;
        n->values = static_cast<PropValue *>(
            ZBcontextCalloc(vw.size() * sizeof(PropValue), n->context));
        if (!n->values) return ZBerror(ef, kNoMemory), false;
        for (const Lexer::Word &x : vw) {
            const std::string word = vl.text(x);
            if (!pvtab[type].stringinput(word.c_str(), n->penum, ps, -1, n->context, ef,
                                         &n->values[n->nvalues]))
                return false;
            n->nvalues++;
        }
        return true;
    }

    FeatureTreeP run(FeatureTreeP parent) {
        FeatureTreeP top = nullptr;
        todo.push_back({0, lx.n, parent});
        while (!todo.empty()) {
            const Item it = todo.back();
            todo.pop_back();
            FeatureTreeP n;
            if (it.b >= kExtra) {
                // A plain child word: read from a text of its own.
                const std::string t = extra[it.b - kExtra];
                Lexer inner(t.c_str());
                Reader r(inner, query, ctx, ef);
                n = placed(r.run(nullptr), it.parent, !query);
                for (auto &l : r.links) links.push_back(std::move(l));
            } else {
                n = node(it.b, it.e, it.parent, top == nullptr);
            }
            if (!n) {
                drop_pending();
                if (top) ZBrecursiveTreeFree(top, 1, ef);
                return nullptr;
            }
            if (!top) top = n;
            making_top = false;
        }
        if (!install()) {
            drop_pending();
            ZBrecursiveTreeFree(top, 1, ef);
            return nullptr;
        }
        return top;
    }

    bool has_links() const { return !links.empty(); }

    // The nodes of the tree that holds n in pre-order (the order element
    // numbers count in, over primary children), made once for the tree:
    // links do not change the numbering.
    std::vector<FeatureTreeP> numbered;
    std::unordered_set<FeatureTreeP> in_numbered;
    const std::vector<FeatureTreeP> &numbering(FeatureTreeP n) {
        if (in_numbered.count(n)) return numbered;
        numbered.clear();
        in_numbered.clear();
        std::vector<FeatureTreeP> stack{ZBgetTreeRoot(n)};
        while (!stack.empty()) {
            FeatureTreeP t = stack.back();
            stack.pop_back();
            numbered.push_back(t);
            in_numbered.insert(t);
            for (unsigned i = t->nchildren; i-- > 0;)
                if (!secondary(t, i) && t->children[i]) stack.push_back(t->children[i]);
        }
        return numbered;
    }

    // Makes the queued links; false when one names no node.  A link by
    // number finds its node in the numbering; one by name as the builder
    // finds it.
    bool link_all() {
        for (auto &[holder, name] : links) {
            FeatureTreeP t = nullptr;
            if (holder && name.size() > 1 && name[1] >= '0' && name[1] <= '9') {
                const std::vector<FeatureTreeP> &order = numbering(holder);
                const long long number = std::strtoll(name.c_str() + 1, nullptr, 10);
                if (number >= 0 && static_cast<unsigned long long>(number) < order.size()) {
                    t = order[static_cast<size_t>(number)];
                    if (!ZBlinkTree(holder, t, FTREE_LINK_SECONDARY)) t = nullptr;
                }
            } else {
                t = ZBappendStringNode(holder, name.c_str(), nullptr, nullptr, P_STRING, nullptr,
                                       FTREE_PUREDATA, ctx, ef);
            }
            if (!t) {
                if (query) ZBerror(ef, kQuerySyntax, name.c_str());
                return false;
            }
        }
        return true;
    }
};

}  // namespace

extern "C" {

int ZBtreeStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t pass,
                       const char *, int, PropDefinitionP, int64_t idx, size_t *outlen) try {
    if (buf && size) buf[0] = 0;
    if (outlen) *outlen = 0;
    if (flags & kRefused) return 0;
    Writer w(flags, pass);
    auto *top = v ? static_cast<FeatureTreeP>(v->tr.tr) : nullptr;
    if (!top) {
        if (flags & kBraces) w.out = "{}";
    } else if (idx < 0) {
        ZBnumberTreeElements(top, 0, nullptr, nullptr);
        if (flags & kBraces) w.out += '{';
        w.subtree(top);
        if (flags & kBraces) w.out += '}';
    } else {
        ZBnumberTreeElements(top, 0, nullptr, nullptr);
        single_node(w, top, idx, true);
    }
    if (w.out.size() + 1 > size || !buf) {
        // The text does not fit: nothing is written.
        if (buf && size) buf[0] = 0;
        return ZBerror(nullptr, kBufferTooSmall, static_cast<int>(size)), 0;
    }
    std::memcpy(buf, w.out.data(), w.out.size());
    buf[w.out.size()] = 0;
    if (outlen) *outlen = w.out.size();
    return w.failed ? 0 : 1;
} catch (...) {
    zkit::report_exception("ZBtreeStringOutput", nullptr);
    return 0;
}

int ZBtreeFileOutput(FILE *fp, PropValueP v, uint32_t flags, intptr_t pass, const char *, int,
                     PropDefinitionP, int indent, int64_t idx, const char *, int *lines) try {
    if (!fp) return -1;
    if (flags & PVOUT_XSITYPE) {
        // The XML type attribute only.
        if (lines) *lines = 0;
        zbvout::Stream s(fp);
        zbvout::put_xsi_type(s, v && v->tr.type == FTREE_QUERYROOT ? P_QUERY : P_TREE);
        return s.done();
    }
    if (flags & PVOUT_DECIMAL) {
        // XML content: the text form, escaped.
        char *mem = nullptr;
        size_t len = 0;
        FILE *m = open_memstream(&mem, &len);
        if (!m) return -1;
        const int r = ZBtreeFileOutput(m, v, flags & ~PVOUT_DECIMAL, pass, nullptr, 0, nullptr, indent, idx,
                                       nullptr, lines);
        std::fclose(m);
        if (r < 0) {
            std::free(mem);
            return -1;
        }
        zbvout::Stream s(fp);
        zbvout::put_xml_content(s, mem, len);
        std::free(mem);
        return s.done();
    }
    // Values inside the tree go out through their own members: on a stream
    // that has positions the count is the distance moved.
    const long start = std::ftell(fp);
    Writer w(flags, pass);
    w.fp = fp;
    w.indent = indent;
    w.lines = lines;
    auto *top = v ? static_cast<FeatureTreeP>(v->tr.tr) : nullptr;
    const bool braces = (flags & kBraces) != 0;
    if (braces) {
        w.out += '{';
        if (w.lines_layout()) w.newline(indent);
        else w.out += ' ';
    }
    if (top) {
        ZBnumberTreeElements(top, 0, nullptr, nullptr);
        if (idx == -1) w.subtree(top);
        else single_node(w, top, idx < 0 ? 0 : idx, false);
    }
    if (braces) {
        if (w.lines_layout()) w.newline(indent > 0 ? indent - 1 : 0);
        w.out += '}';
    }
    w.flush();
    if (w.failed) return -1;
    const long end = start >= 0 ? std::ftell(fp) : -1;
    const size_t count = end >= start && start >= 0 ? static_cast<size_t>(end - start) : w.written;
    // (more than the result counts: error 339, EOVERFLOW, as for every
    // stream member, never a wrapped count)
    if (count > static_cast<size_t>(INT_MAX)) return zb_count_overflow(fp, nullptr);
    return static_cast<int>(count);
} catch (...) {
    zkit::report_exception("ZBtreeFileOutput", nullptr);
    return -1;
}

void ZBprintTree(FeatureTreeP node) {
    if (!node) return;
    PropValue v = pv_null;
    v.tr.tr = node;
    const zb_quiet_pipe quiet(zb_items_may_signal(stdout), stdout);
    ZBtreeFileOutput(stdout, &v, 0, 0, nullptr, 0, nullptr, 0, -1, nullptr, nullptr);
    std::fputc('\n', stdout);
}

FeatureTreeP ZBrecursiveTreeStringInput(const char *text, FeatureTreeP parent, int query,
                                        ContextP ctx, ErrorFuncP ef) try {
    Lexer lx(text);
    Reader r(lx, query != 0, ctx, ef);
    FeatureTreeP top = r.run(parent);
    if (!top) return nullptr;
    if (!r.link_all()) {
        ZBrecursiveTreeFree(top, 1, ef);
        return nullptr;
    }
    // A query whose links the evaluation would follow round in a loop.
    if (query && r.has_links() && zktree::evaluation_loops(ZBgetTreeRoot(top))) {
        ZBerror(ef, kMalformedTree);
        ZBrecursiveTreeFree(top, 1, ef);
        return nullptr;
    }
    ZBrecursiveTreeRestoration(top, top->father ? top->father->depth + 1 : 1);
    return top;
} catch (...) {
    zkit::report_exception("ZBrecursiveTreeStringInput", ef);
    return nullptr;
}

int ZBtreeStringInput(const char *text, const char *, PropDefinitionP, int64_t, ContextP ctx,
                      ErrorFuncP ef, PropValueP out) {
    if (!out) return 0;
    *out = pv_null;
    // A blank text is the empty tree, as for queries.
    if (blank_text(text)) {
        out->tr.type = FTREE_DATAROOT;
        return 1;
    }
    FeatureTreeP top = ZBrecursiveTreeStringInput(text, nullptr, 0, ctx, ef);
    if (!top) return 0;
    out->tr.tr = top;
    out->tr.type = FTREE_DATAROOT;
    return 1;
}

int ZBqueryStringInput(const char *text, const char *, PropDefinitionP, int64_t, ContextP ctx,
                       ErrorFuncP ef, PropValueP out) {
    if (!out) return 0;
    *out = pv_null;
    if (blank_text(text)) {
        out->qt.type = FTREE_QUERYROOT;
        return 1;
    }
    FeatureTreeP top = ZBrecursiveTreeStringInput(text, nullptr, 1, ctx, ef);
    if (!top) return 0;
    if (!ZBcheckQueryTreeShape(top)) {
        ZBerror(ef, kMalformedTree);
        ZBrecursiveTreeFree(top, 0, ef);
        return 0;
    }
    out->qt.tr = top;
    out->qt.type = FTREE_QUERYROOT;
    return 1;
}

int ZBstoreTreeField(PropValueP tree, int type, const char *path, const char *text, int keep,
                     ErrorFuncP ef) try {
    if (!tree) return 0;
    auto *top = static_cast<FeatureTreeP>(tree->tr.tr);
    FeatureTreeP node = top ? ZBfindSubtreeByName(top, path ? path : "") : nullptr;
    if (!node) return ZBerror(ef, 222, path ? path : ""), 0;
    const int query = type == P_QUERY ? 1 : 0;
    ContextP ctx = node->context;
    if (keep) return ZBrecursiveTreeStringInput(text, node, query, ctx, ef) ? 1 : 0;
    FeatureTreeP parent = node->father;
    if (node == top || !parent) {
        // The text becomes the new top node; the old tree goes only when
        // the text could be read.
        FeatureTreeP fresh = ZBrecursiveTreeStringInput(text, nullptr, query, ctx, ef);
        if (!fresh) return 0;
        ZBrecursiveTreeFree(top, 0, ef);
        tree->tr.tr = fresh;
        return 1;
    }
    ZBrecursiveTreeFree(node, 1, ef);
    return ZBrecursiveTreeStringInput(text, parent, query, ctx, ef) ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBstoreTreeField", ef);
    return 0;
}

}  // extern "C"
