// The brace text form of trees: data trees written and read back, links,
// names, query texts and their errors, constants, structures, operators,
// buffers too small, the SMARTS trees of the peer data written and read
// back, and trees far deeper than the C stack.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "zb_peerdata.h"
#include "zb_smilesfix.h"
#include "zorbek.h"
#include "zb_start.h"

namespace {

using zbsmi::Smiles;

const bool library_started = zbtest::start_library();

std::string text_of(FeatureTreeP top, uint32_t flags = 0, int64_t idx = -1) {
    PropValue v = pv_null;
    v.tr.tr = top;
    size_t len = 0;
    std::string buf(1 << 16, '\0');
    for (;;) {
        ZBresetError(-1);
        if (ZBtreeStringOutput(buf.data(), buf.size(), &v, flags, 0, nullptr, 0, nullptr, idx, &len)) {
            buf.resize(len);
            return buf;
        }
        if (ZBgetLastError(1, nullptr, 0) != 375) return "<failed>";
        buf.assign(buf.size() * 4, '\0');
    }
}

PropValue read(const char *text, int type) {
    PropValue v = pv_null;
    ZBresetError(-1);
    pvtab[type].stringinput(text, nullptr, nullptr, -1, nullptr, nullptr, &v);
    return v;
}

FeatureTreeP data(FeatureTreeP parent, const char *name, const char *values) {
    return ZBappendStringNode(parent, name, values, nullptr, P_STRING, nullptr, FTREE_PUREDATA,
                              nullptr, nullptr);
}

TEST(TreeText, DataTreesReadBack) {
    FeatureTreeP top = data(nullptr, "Atom", "C");
    FeatureTreeP ch = data(top, "Charge", "1 -2");
    data(ch, "why", "{two words} \"a \\\"quoted\\\" text\"");
    data(top, "empty", nullptr);
    data(top, "braces{}", "x");
    ASSERT_NE(top, nullptr);
    const std::string t = text_of(top);
    EXPECT_EQ(t.substr(0, 12), "\"Atom\" \"C\" {") << t;
    // A node without values is its quoted name and a blank.
    EXPECT_NE(t.find("{\"empty\" }"), std::string::npos) << t;
    PropValue back = read(t.c_str(), P_TREE);
    ASSERT_NE(back.tr.tr, nullptr) << t;
    EXPECT_EQ(back.tr.type, FTREE_DATAROOT);
    PropValue orig = pv_null;
    orig.tr.tr = top;
    EXPECT_EQ(ZBtreeComparison(&orig, &back, 0, 0, 0, 0), 0) << t << "\n" << text_of(static_cast<FeatureTreeP>(back.tr.tr));
    auto *why = ZBfindSubtreeByName(static_cast<FeatureTreeP>(back.tr.tr), "Atom.Charge.why");
    ASSERT_NE(why, nullptr);
    ASSERT_EQ(why->nvalues, 2u);
    EXPECT_STREQ(why->values[0].S.s, "two words");
    EXPECT_STREQ(why->values[1].S.s, "a \"quoted\" text");
    ZBfreePropValue(&back, P_TREE, nullptr, nullptr);
    ZBrecursiveTreeFree(top, 0, nullptr);
}

TEST(TreeText, LinksAndNames) {
    FeatureTreeP top = data(nullptr, "top", nullptr);
    FeatureTreeP a = data(top, "a", "1");
    data(a, "b", "2");
    data(top, "c", "3");        // element 3
    data(top, "~3", nullptr);   // a link to it
    const std::string t = text_of(top);
    EXPECT_NE(t.find("{~3}"), std::string::npos) << t;
    PropValue back = read(t.c_str(), P_TREE);
    auto *b = static_cast<FeatureTreeP>(back.tr.tr);
    ASSERT_NE(b, nullptr) << t;
    ASSERT_EQ(b->nchildren, 3u);
    EXPECT_TRUE(b->linkflags[2] & FTREE_LINK_SECONDARY);
    EXPECT_STREQ(b->children[2]->name, "c");
    EXPECT_EQ(b->children[2]->nsecondary, 1);
    EXPECT_EQ(text_of(b), t);
    ZBfreePropValue(&back, P_TREE, nullptr, nullptr);
    ZBrecursiveTreeFree(top, 0, nullptr);

    // A property node named by position is written without its name.
    PropValue six = pv_null;
    six.l = 6;
    FeatureTreeP q = ZBappendLogicNode(nullptr, nullptr, FTREE_AND, nullptr, nullptr,
                                       static_cast<FeatureTreeP>(nullptr));
    ZBappendQueryNode(q, nullptr, &six, ZBPROP("A_ELEMENT"), -1, OP_EQ, nullptr, nullptr);
    ZBappendQueryNode(q, "named", &six, ZBPROP("A_ELEMENT"), -1, OP_NE, nullptr, nullptr);
    EXPECT_EQ(text_of(q), "and {A_ELEMENT = 6} {\"named\" A_ELEMENT != 6}");
    // One node: its depth and its parent's number after it.
    EXPECT_EQ(text_of(q, 0, 2), "\"named\" A_ELEMENT != 6 1 0");
    EXPECT_EQ(text_of(q, 0, 0), "and  0 -1");
    EXPECT_EQ(text_of(q, 0x20), "{and {A_ELEMENT = 6} {\"named\" A_ELEMENT != 6}}");
    ZBrecursiveTreeFree(q, 0, nullptr);
    PropValue none = pv_null;
    size_t len = 9;
    char buf[8];
    EXPECT_EQ(ZBtreeStringOutput(buf, sizeof buf, &none, 0x20, 0, nullptr, 0, nullptr, -1, &len), 1);
    EXPECT_STREQ(buf, "{}");
    EXPECT_EQ(ZBtreeStringOutput(buf, sizeof buf, &none, 0x200, 0, nullptr, 0, nullptr, -1, &len), 0);
}

TEST(TreeText, QueryTextsAndErrors) {
    PropValue v = read("and {A_ELEMENT = 6} {A_HCOUNT >= 1}", P_QUERY);
    auto *t = static_cast<FeatureTreeP>(v.qt.tr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(v.qt.type, FTREE_QUERYROOT);
    EXPECT_EQ(t->type, FTREE_AND);
    ASSERT_EQ(t->nchildren, 2u);
    EXPECT_STREQ(t->children[0]->name, "0");
    EXPECT_STREQ(t->children[1]->name, "1");
    EXPECT_EQ(t->children[1]->op, OP_GE);
    EXPECT_EQ(t->children[1]->values[0].l, 1);
    EXPECT_EQ(text_of(t), "and {A_ELEMENT = 6} {A_HCOUNT >= 1}");
    ZBfreePropValue(&v, P_QUERY, nullptr, nullptr);
    struct Bad {
        const char *text;
        int error;
    } bad[] = {
        {"and {A_ELEMENT = 6}", 224},
        {"12 = 4", 223},
        {"not a b", 224},
        {"A_ELEMENT =", 224},
        {"A_NO_SUCH_PROPERTY = 4", 224},
        {"A_ELEMENT ~~ 4", 224},
        {"true false", 224},
        {"and {A_ELEMENT = 6} {12 = 4}", 223},
        {"A_ELEMENT = {", 224},
        {"structure = notablob", 223},
    };
    for (const Bad &b : bad) {
        PropValue r = read(b.text, P_QUERY);
        EXPECT_EQ(r.qt.tr, nullptr) << b.text;
        EXPECT_EQ(ZBgetLastError(1, nullptr, 0), b.error) << b.text;
    }
    // A lone comparison.
    PropValue r = read("A_ELEMENT = 6", P_QUERY);
    ASSERT_NE(r.qt.tr, nullptr);
    ZBfreePropValue(&r, P_QUERY, nullptr, nullptr);
    // Constants, which the optimiser makes, read back.
    r = read("or {true} {A_ELEMENT = 6} {false}", P_QUERY);
    ASSERT_NE(r.qt.tr, nullptr) << ZBgetLastError(1, nullptr, 0);
    EXPECT_EQ(text_of(static_cast<FeatureTreeP>(r.qt.tr)), "or {true } {A_ELEMENT = 6} {false }");
    ZBfreePropValue(&r, P_QUERY, nullptr, nullptr);
    // A blank default is the empty tree of the kind.
    for (const char *d : {"", "  \t", static_cast<const char *>(nullptr)}) {
        PropValue e = pv_null;
        EXPECT_EQ(ZBqueryDefault(d, nullptr, nullptr, nullptr, &e), 1);
        EXPECT_EQ(e.qt.tr, nullptr);
        EXPECT_EQ(e.qt.type, FTREE_QUERYROOT);
        EXPECT_EQ(ZBtreeDefault(d, nullptr, nullptr, nullptr, &e), 1);
        EXPECT_EQ(e.tr.type, FTREE_DATAROOT);
    }
    PropValue e = pv_null;
    EXPECT_EQ(ZBqueryDefault("not {A_ELEMENT = 6}", nullptr, nullptr, nullptr, &e), 1);
    ASSERT_NE(e.qt.tr, nullptr);
    EXPECT_EQ(static_cast<FeatureTreeP>(e.qt.tr)->type, FTREE_NOT);
    ZBfreePropValue(&e, P_QUERY, nullptr, nullptr);
}

// A named child replaces an earlier namesake with its subtree; the links
// that subtree held go with it (they were made on a freed node), and the
// links held elsewhere are made as before.
TEST(TreeText, ReplacedNamesakeTakesItsLinksAlong) {
    struct Case {
        const char *text;
        const char *back;  // written again
        int links;
    } cases[] = {
        {"top {} {a {} {~0}} {a}", "\"top\" {} {\"a\" }", 0},
        {"top {} {a {} {b {} {~0}}} {a}", "\"top\" {} {\"a\" }", 0},
        {"top {} {a {} {~0}} {c} {a} {d {} {~2}}", "\"top\" {} {\"a\" } {\"c\" } {\"d\" {} {~2}}", 1},
        {"top {} {a {} {~2}} {c} {a {} {~2}}", "\"top\" {} {\"a\" {} {~2}} {\"c\" }", 1},
    };
    for (const Case &c : cases) {
        PropValue v = read(c.text, P_TREE);
        auto *top = static_cast<FeatureTreeP>(v.tr.tr);
        ASSERT_NE(top, nullptr) << c.text << " " << ZBgetLastError(1, nullptr, 0);
        EXPECT_EQ(text_of(top), c.back) << c.text;
        EXPECT_EQ(ZBcountSecondaryLinks(top), c.links) << c.text;
        ZBfreePropValue(&v, P_TREE, nullptr, nullptr);
    }
}

// A query link that the evaluation would follow back into a node it is
// evaluating (the first child of a NOT is evaluated whatever its link kind)
// makes a tree that no evaluation could finish: it is refused with error
// 225, also where it is stored into a tree.  Links that share a node
// without a loop read and evaluate as before.
TEST(TreeText, QueryLinksThatLoopAreRefused) {
    const char *loops[] = {
        "not {~0}",                                      // the top itself
        "and {A_ELEMENT = 6} {not {not {~2}}}",          // the NOT above
        "or {not {~2}} {not {~1}}",                      // two NOTs, each the other's
        "and {A_ELEMENT = 6} {or {not {~0}} {A_HCOUNT = 1}}",  // the top, two levels up
    };
    for (const char *t : loops) {
        PropValue r = read(t, P_QUERY);
        EXPECT_EQ(r.qt.tr, nullptr) << t;
        EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 225) << t;
    }
    // Shared without a loop: element 1 (oxygen) reached twice.
    PropValue v = read("and {A_ELEMENT = 8} {not {not {~1}}}", P_QUERY);
    auto *top = static_cast<FeatureTreeP>(v.qt.tr);
    ASSERT_NE(top, nullptr) << ZBgetLastError(1, nullptr, 0);
    EXPECT_EQ(text_of(top), "and {A_ELEMENT = 8} {not {not {~1}}}");
    Smiles m("CO", ZB_SMILES_NOHYDROGENS);
    ASSERT_NE(m.ens, nullptr);
    ssmatch rec{};
    auto *carbon = reinterpret_cast<zkit_chemobj *>(m.ens->a.first);
    EXPECT_EQ(ZBmatchQueryTree(top, nullptr, carbon, top->flags, 0, 0, &rec), 0);
    EXPECT_EQ(ZBmatchQueryTree(top, nullptr, carbon->next, top->flags, 0, 0, &rec), 1);
    // A link under an AND is not evaluated: no loop.
    PropValue a = read("and {A_ELEMENT = 8} {~0}", P_QUERY);
    EXPECT_NE(a.qt.tr, nullptr) << ZBgetLastError(1, nullptr, 0);
    ZBfreePropValue(&a, P_QUERY, nullptr, nullptr);
    // Stored under the top, a text that links back to it: refused, the
    // tree as it was.
    ZBcontextFree(top->name, top->context);
    top->name = ZBdupString("q", top->context);
    ZBresetError(-1);
    EXPECT_EQ(ZBstoreTreeField(&v, P_QUERY, "q", "not {~0}", 1, nullptr), 0);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 225);
    EXPECT_EQ(text_of(static_cast<FeatureTreeP>(v.qt.tr)), "and {A_ELEMENT = 8} {not {not {~1}}}");
    EXPECT_EQ(static_cast<FeatureTreeP>(v.qt.tr)->nsecondary, 0);
    EXPECT_EQ(ZBmatchQueryTree(top, nullptr, carbon->next, top->flags, 0, 0, &rec), 1);
    ZBfreePropValue(&v, P_QUERY, nullptr, nullptr);
    // Data trees are not evaluated: a link to the top reads.
    PropValue d = read("top {} {a 1 {~0}}", P_TREE);
    EXPECT_NE(d.tr.tr, nullptr) << ZBgetLastError(1, nullptr, 0);
    ZBfreePropValue(&d, P_TREE, nullptr, nullptr);
}

// A query text of a little over a kilobyte whose links reach one subtree
// level after level (each level the AND of two double negations of the
// next level's node, once as its child and once over a link): 2^30 steps
// were it evaluated once per way to a node; it reads back as written and
// evaluates at once.
TEST(TreeText, QueryLinksThatShareSubtreesLevelAfterLevel) {
    const int depth = 30;
    std::string text = "A_ELEMENT = 6";
    for (int d = depth; d-- > 0;)
        text = "and {not {not {" + text + "}}} {not {not {~" + std::to_string(3 * (d + 1)) + "}}}";
    PropValue v = read(text.c_str(), P_QUERY);
    auto *top = static_cast<FeatureTreeP>(v.qt.tr);
    ASSERT_NE(top, nullptr) << ZBgetLastError(1, nullptr, 0);
    EXPECT_EQ(text_of(top), text);
    EXPECT_EQ(ZBcountSecondaryLinks(top), depth);
    Smiles m("CO", ZB_SMILES_NOHYDROGENS);
    ASSERT_NE(m.ens, nullptr);
    ssmatch rec{};
    auto *carbon = reinterpret_cast<zkit_chemobj *>(m.ens->a.first);
    EXPECT_EQ(ZBmatchQueryTree(top, nullptr, carbon, top->flags, 0, 0, &rec), 1);
    EXPECT_EQ(ZBmatchQueryTree(top, nullptr, carbon->next, top->flags, 0, 0, &rec), 0);
    ZBfreePropValue(&v, P_QUERY, nullptr, nullptr);
}

// A query text with a link to each of many nodes reads with every link to
// the node its number names, and writes back as it was.
TEST(TreeText, ManyLinksRead) {
    const int count = 20000;
    std::string tests, links;
    for (int i = 0; i < count; i++) {
        tests += " {A_HCOUNT = " + std::to_string(i) + "}";
        links += " {~" + std::to_string(i + 2) + "}";
    }
    const std::string text = "and {or" + tests + "} {and" + links + " {~0}}";
    PropValue v = read(text.c_str(), P_QUERY);
    auto *top = static_cast<FeatureTreeP>(v.qt.tr);
    ASSERT_NE(top, nullptr) << ZBgetLastError(1, nullptr, 0);
    EXPECT_EQ(text_of(top), text);
    ASSERT_EQ(top->nchildren, 2u);
    FeatureTreeP part = top->children[0], holder = top->children[1];
    ASSERT_EQ(part->nchildren, static_cast<unsigned>(count));
    ASSERT_EQ(holder->nchildren, static_cast<unsigned>(count + 1));
    for (unsigned i = 0; i < holder->nchildren; i++) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(holder->linkflags[i] & FTREE_LINK_SECONDARY);
        ASSERT_EQ(holder->children[i], i < count ? part->children[i] : top);
    }
    // A number past the last node names none.
    PropValue bad = read(("and {A_HCOUNT = 1} {and {~" + std::to_string(3) + "}}").c_str(), P_QUERY);
    EXPECT_EQ(bad.qt.tr, nullptr);
    ZBfreePropValue(&v, P_QUERY, nullptr, nullptr);
}

// Every operator, constants and structures are written in forms the query
// reader takes back.
TEST(TreeText, OperatorsAndStructuresReadBack) {
    Smiles inner("CO", ZB_SMILES_NOHYDROGENS);
    ASSERT_NE(inner.ens, nullptr);
    FeatureTreeP q = ZBappendLogicNode(nullptr, nullptr, FTREE_OR, nullptr, nullptr,
                                       static_cast<FeatureTreeP>(nullptr));
    PropValue seven = pv_null;
    seven.l = 7;
    for (ComparisonMode op : {OP_UNDEFINED, OP_LT, OP_LE, OP_EQ, OP_GE, OP_GT, OP_NE, OP_IN,
                              OP_NOTIN, OP_RANGE})
        ZBappendQueryNode(q, nullptr, &seven, ZBPROP("A_ELEMENT"), -1, op, nullptr, nullptr);
    ZBappendStructureNode(q, nullptr, ZBdupEnsSimple(inner.ens, nullptr, nullptr), OP_EQ, 0,
                          nullptr, nullptr);
    ZBappendLogicNode(q, nullptr, FTREE_TRUE, nullptr, nullptr, static_cast<FeatureTreeP>(nullptr));
    const std::string t = text_of(q);
    EXPECT_NE(t.find("{A_ELEMENT ? 7}"), std::string::npos) << t;
    EXPECT_NE(t.find("{A_ELEMENT range 7}"), std::string::npos) << t;
    EXPECT_NE(t.find("{structure = "), std::string::npos) << t;
    PropValue back = read(t.c_str(), P_QUERY);
    auto *b = static_cast<FeatureTreeP>(back.qt.tr);
    ASSERT_NE(b, nullptr) << t << ": " << ZBgetLastError(1, nullptr, 0);
    PropValue orig = pv_null;
    orig.qt.tr = q;
    EXPECT_EQ(ZBtreeComparison(&orig, &back, 0, 0, 0, 0), 0);
    // The same text up to the structure (whose image is made again).
    const std::string again = text_of(b);
    EXPECT_EQ(again.substr(0, again.find("{structure")), t.substr(0, t.find("{structure")));
    FeatureTreeP s = b->children[10];
    ASSERT_EQ(s->type, FTREE_STRUCTURE);
    ASSERT_NE(s->ens, nullptr);
    EXPECT_EQ(s->ens->a.n, 2u);
    ZBfreePropValue(&back, P_QUERY, nullptr, nullptr);
    ZBrecursiveTreeFree(q, 0, nullptr);
}

TEST(TreeText, SmallBufferFailsWithTheError) {
    PropValue v = read("and {A_ELEMENT = 6} {A_HCOUNT >= 1}", P_QUERY);
    ASSERT_NE(v.qt.tr, nullptr);
    char buf[16];
    size_t len = 99;
    ZBresetError(-1);
    EXPECT_EQ(ZBtreeStringOutput(buf, sizeof buf, &v, 0, 0, nullptr, 0, nullptr, -1, &len), 0);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 375);
    EXPECT_EQ(len, 0u);
    EXPECT_STREQ(buf, "");
    // Through the registry.
    char big[64];
    EXPECT_EQ(pvtab[P_QUERY].stringoutput(big, sizeof big, &v, 0, 0, nullptr, 0, nullptr, -1, &len), 1);
    EXPECT_EQ(std::string(big), "and {A_ELEMENT = 6} {A_HCOUNT >= 1}");
    ZBfreePropValue(&v, P_QUERY, nullptr, nullptr);
}

TEST(TreeText, FileForm) {
    PropValue v = read("and {A_ELEMENT = 6} {A_ELEMENT in {6 7 8}}", P_QUERY);
    ASSERT_NE(v.qt.tr, nullptr);
    auto file_text = [&](uint32_t flags, int64_t idx) {
        char *data = nullptr;
        size_t size = 0;
        FILE *fp = open_memstream(&data, &size);
        int lines = 0;
        const int r = ZBtreeFileOutput(fp, &v, flags, 0, nullptr, 0, nullptr, 1, idx, nullptr, &lines);
        std::fclose(fp);
        std::string s(data, size);
        EXPECT_EQ(r, static_cast<int>(s.size()));  // the bytes written
        std::free(data);
        return s;
    };
    EXPECT_EQ(file_text(0, -1), "and {A_ELEMENT = 6} {A_ELEMENT in { 6 7 8}}");
    EXPECT_EQ(file_text(0x20, -1), "{ and {A_ELEMENT = 6} {A_ELEMENT in { 6 7 8}}}");
    EXPECT_EQ(file_text(0x4020, -1), "{\n\tand {A_ELEMENT = 6} {A_ELEMENT in {\n\t6\n7\n8\n}}\n}");
    EXPECT_EQ(file_text(0, 1), "A_ELEMENT = 6");
    EXPECT_EQ(file_text(0, -5), "and ");
    ZBfreePropValue(&v, P_QUERY, nullptr, nullptr);
}

TEST(TreeText, PrintTree) {
    PropValue v = read("and {A_ELEMENT = 6} {A_ELEMENT in {6 7 8}}", P_QUERY);
    ASSERT_NE(v.qt.tr, nullptr);
    testing::internal::CaptureStdout();
    ZBprintTree(static_cast<FeatureTreeP>(v.qt.tr));
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "and {A_ELEMENT = 6} {A_ELEMENT in { 6 7 8}}\n");
    ZBfreePropValue(&v, P_QUERY, nullptr, nullptr);
}

TEST(TreeText, StoreTreeField) {
    PropValue v = read("and {A_ELEMENT = 6} {A_HCOUNT >= 1}", P_QUERY);
    ASSERT_NE(v.qt.tr, nullptr);
    auto *top = static_cast<FeatureTreeP>(v.qt.tr);
    ZBcontextFree(top->name, top->context);  // the top's own name goes first
    top->name = ZBdupString("q", top->context);
    EXPECT_EQ(ZBstoreTreeField(&v, P_QUERY, "q.1", "A_HCOUNT = 2", 0, nullptr), 1);
    EXPECT_EQ(text_of(static_cast<FeatureTreeP>(v.qt.tr)), "and {A_ELEMENT = 6} {A_HCOUNT = 2}");
    ZBresetError(-1);
    EXPECT_EQ(ZBstoreTreeField(&v, P_QUERY, "q.9", "A_HCOUNT = 2", 0, nullptr), 0);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 222);
    // The top node replaced: the value holds the new top, the old one goes.
    EXPECT_EQ(ZBstoreTreeField(&v, P_QUERY, "q", "not {A_ELEMENT = 7}", 0, nullptr), 1);
    EXPECT_EQ(text_of(static_cast<FeatureTreeP>(v.qt.tr)), "not {A_ELEMENT = 7}");
    // A text that cannot be read leaves the tree.
    EXPECT_EQ(ZBstoreTreeField(&v, P_QUERY, "0", "and {x}", 0, nullptr), 0);
    EXPECT_EQ(text_of(static_cast<FeatureTreeP>(v.qt.tr)), "not {A_ELEMENT = 7}");
    ZBfreePropValue(&v, P_QUERY, nullptr, nullptr);
}

// Trees far deeper than the C stack are written and read back.
TEST(TreeText, DeepTrees) {
    std::string text;
    const int depth = 100000;
    for (int i = 0; i < depth; i++) text += "not {";
    text += "A_ELEMENT = 6";
    text.append(depth, '}');
    PropValue v = read(text.c_str(), P_QUERY);
    ASSERT_NE(v.qt.tr, nullptr) << ZBgetLastError(1, nullptr, 0);
    EXPECT_EQ(text_of(static_cast<FeatureTreeP>(v.qt.tr)), text);
    ZBfreePropValue(&v, P_QUERY, nullptr, nullptr);
}

// Every query tree the SMARTS decoder makes for the peer data, optimised,
// reads back equal from its text.
TEST(TreeText, PeerSmartsTreesReadBack) {
    ZB_PEER_DATA_OR_SKIP(path, "openbabel/validsmarts.txt");
    std::ifstream in(path);
    std::string line;
    int trees = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        Smiles q(line.c_str(), 0x40 | ZB_SMILES_NOHYDROGENS);
        if (!q.ens) continue;
        for (bool bonds : {false, true}) {
            PropAccess pac;
            ZBinitPac(&pac, nullptr);
            if (!ZBneedValid(ZBPROP(bonds ? "B_QUERY" : "A_QUERY"), q.major(), nullptr, &pac) ||
                pac.slot < 0)
                continue;
            const int64_t f = ZBgetNamedCompoundFieldIndex(pac.ps, "query");
            ASSERT_GE(f, 0);
            for (zkit_chemobj *o = bonds ? q.ens->b.first : q.ens->a.first; o; o = o->next) {
                if (pac.slot >= o->pvslot_alloc || !o->pval[pac.slot].c.fields) continue;
                PropValue &tree = o->pval[pac.slot].c.fields[f];
                if (!tree.qt.tr) continue;
                const std::string t = text_of(static_cast<FeatureTreeP>(tree.qt.tr));
                PropValue back = read(t.c_str(), P_QUERY);
                ASSERT_NE(back.qt.tr, nullptr) << line << ": " << t;
                EXPECT_EQ(ZBtreeComparison(&tree, &back, 0, 0, 0, 0), 0) << line << ": " << t;
                ZBfreePropValue(&back, P_QUERY, nullptr, nullptr);
                trees++;
            }
        }
    }
    EXPECT_GT(trees, 100);
}

}  // namespace
