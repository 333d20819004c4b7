// The coordinate-vector type: its registration at start-up and every
// operation of its registry row.
#include <gtest/gtest.h>

#include <rpc/types.h>
#include <rpc/xdr.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zb_propslots.h"
#include "zorbek.h"

namespace {

// Reaches the type through its registry row, found by name before each test, so the tests call the
// operations by the row's function pointers and need no names of the functions behind them.
class Coorvec : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The library is initialised once for the suite, and not again if something else in the
        // same program has already done it.
        if (!globcontrol.initialized) ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    }
    void SetUp() override {
        code = ZBdecodeValueType("xyzvec", 0);
        // The type must have a code beyond the built-in ones. If it is not registered, the fatal
        // assertion keeps the test body from running with an invalid row.
        ASSERT_GE(code, ZB_BUILTIN_VALUE_TYPES);
        row = &pvtab[code];
        type = static_cast<PropValueType>(code);
    }
    // A value of the points given as x, y, z in turn.
    PropValue value(std::vector<float> xyz) {
        // The size counts points while the array holds three floats for each, so the list given
        // must have a multiple of three numbers. An empty list gives the null value, without an
        // allocation.
        PropValue v = pv_null;
        if (xyz.empty()) return v;
        v.fv.size = static_cast<uint32_t>(xyz.size() / 3);
        // The array comes from the library's allocator because the row's freevalue releases it
        // later.
        v.fv.elements = static_cast<float *>(ZBmalloc(xyz.size() * sizeof(float)));
        std::memcpy(v.fv.elements, xyz.data(), xyz.size() * sizeof(float));
        return v;
    }
    std::vector<float> floats(const PropValue &v) {
        return std::vector<float>(v.fv.elements, v.fv.elements + 3 * static_cast<size_t>(v.fv.size));
    }
    // The value is passed as a copy of its pointers, so the caller still owns the points. An idx
    // of -1 writes the whole value, and the string is cut to the length the row reports, not at a
    // terminating zero.
    std::string out(PropValue v, uint32_t flags = 0, int64_t idx = -1, int precision = 0, int *ok = nullptr) {
        char buf[512];
        size_t n = 0;
        const int r = row->stringoutput(buf, sizeof buf, &v, flags, 0, nullptr, precision, nullptr, idx, &n);
        if (ok) *ok = r;
        return std::string(buf, n);
    }
    std::string file_out(PropValue *v, uint32_t flags, int64_t idx, int indent, const char *format, int *result,
                         int *lines = nullptr) {
        char *text = nullptr;
        size_t size = 0;
        FILE *fp = open_memstream(&text, &size);
        *result = row->fileoutput(fp, v, flags, 0, nullptr, 0, nullptr, indent, idx, format, lines);
        // The memory stream sets text and size reliably when it is flushed or closed, so it is
        // closed before they are read. The buffer then belongs to the caller and is freed here.
        std::fclose(fp);
        std::string s(text, size);
        std::free(text);
        return s;
    }
    void release(PropValue &v) { row->freevalue(&v, -1, nullptr); }

    int code = -1;
    zkit_valuetypedesc *row = nullptr;
    PropValueType type = P_UNKNOWN;
};

TEST_F(Coorvec, RegisteredAtStartUpUnderItsNames) {
    EXPECT_EQ(code, 58);
    for (const char *name : {"coorvec", "conformers", "XYZVector", "P_XYZVEC", "3dvector"})
        EXPECT_EQ(ZBdecodeValueType(name, 0), code) << name;
    EXPECT_EQ(ZBdecodeValueType("coorvector", 0), -1);  // only the unregistered twin knows it
    EXPECT_STREQ(row->pvtypename, "P_XYZVEC");
    EXPECT_STREQ(row->dbtype, "floatAA");
    EXPECT_STREQ(row->dbarraytype, "floatAAA");
    EXPECT_STREQ(row->xmltype, "xsd:float[%d][3]");
    // One element is a point of three 4-byte floats.
    EXPECT_EQ(row->elementsize, 12u);
    EXPECT_EQ(row->flags, 0x17u);
    EXPECT_EQ(row->author.regid, 101);
    EXPECT_STREQ(row->author.version, "1.11");
    EXPECT_EQ(row->code, code);
    EXPECT_EQ(row->inuse, PVT_MODULE);
    EXPECT_EQ(row->index, nullptr);
    EXPECT_TRUE(row->comparison && row->duplication && row->defaultvalue && row->freevalue &&
                row->stringoutput && row->stringinput && row->fileoutput && row->databaseinput &&
                row->xdr && row->query && row->cast && row->math && row->parse);
    // The built-in definition of trajectories holds the type.
    PropDefinitionP traj = ZBgetPropDefinition(ZBPROP("A_TRAJECTORY"), 2);
    // The definition may be absent, so its type is checked if it is found.
    if (traj) {
        EXPECT_EQ(traj->pvtype, code);
    }
}

TEST_F(Coorvec, TextInput) {
    struct Case {
        const char *text;
        int ok;
        std::vector<float> points;
    };
    // A count before the colon decides how many points are read: "1:" with six numbers keeps the
    // first three and ignores the rest. Without a count the numbers must come in threes, so four
    // are refused. Brackets, commas and semicolons separate numbers just as blanks do.
    const Case cases[] = {
        {"2:1 2 3 4 5 6", 1, {1, 2, 3, 4, 5, 6}},
        {"(1,2,3)(4,5,6)", 1, {1, 2, 3, 4, 5, 6}},
        {"[1;2;3]", 1, {1, 2, 3}},
        {" 0x1: 1e1 -2 .5", 1, {10, -2, 0.5f}},
        {"1:1 2 3 4 5 6", 1, {1, 2, 3}},
        {"", 1, {}},
        {"0:", 1, {}},
        {"1 2 3 4", 0, {}},
        {"2:1 2 3", 0, {}},          // a count the text does not hold
        {"4000000000:1 2 3", 0, {}},  // refused before anything is allocated
        {"-1:1 2 3", 0, {}},
        {"x:1 2 3", 0, {}},
        {"1 2 z", 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        PropValue v = pv_null;
        // An error from an earlier case is read off first, so the 112 checked below belongs to
        // this text.
        zbtest_last_error();
        EXPECT_EQ(row->stringinput(c.text, nullptr, nullptr, -1, nullptr, nullptr, &v), c.ok);
        const int error = zbtest_last_error();
        if (c.ok) {
            EXPECT_EQ(v.fv.size, c.points.size() / 3);
            if (v.fv.size) {
                EXPECT_EQ(floats(v), c.points);
            }
        } else {
            EXPECT_EQ(error, 112);
            EXPECT_EQ(v.fv.size, 0u);
            EXPECT_EQ(v.fv.elements, nullptr);
        }
        release(v);
    }
}

TEST_F(Coorvec, DefaultValues) {
    struct Case {
        const char *text;
        std::vector<float> points;
    };
    // The form is a count of points with one number for every component: "3:1.5" gives nine times
    // 1.5, and a count alone gives zeros. Text without a count, blanks or null succeed with an
    // empty value.
    const Case cases[] = {{"3:1.5", {1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5}},
                          {"3", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
                          {"1 : -2", {-2, -2, -2}},
                          {"0", {}},
                          {"word", {}},
                          {"  ", {}},
                          {nullptr, {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        PropValue v = pv_null;
        ASSERT_EQ(row->defaultvalue(c.text, nullptr, nullptr, nullptr, &v), 1);
        EXPECT_EQ(v.fv.size, c.points.size() / 3);
        if (v.fv.size) {
            EXPECT_EQ(floats(v), c.points);
        }
        release(v);
    }
}

// A count of more points than a subscript names is refused (0, no value):
// a few digits of a definition's default asked for gigabytes before.
TEST_F(Coorvec, DefaultCountsAreBounded) {
    struct Case {
        const char *text;
        int result;
        uint32_t size;
        float component;
    };
    // The limit is 32766 points, or 98298 floats, and one more is refused. A negative count is no
    // failure but gives an empty value, and a component that cannot be read, as in "+2 :x", counts
    // as 0.
    const Case cases[] = {{"32766", 1, 32766, 0},          {"32766:2", 1, 32766, 2},
                          {"32767", 0, 0, 0},              {"2147483647", 0, 0, 0},
                          {"2147483648:1", 0, 0, 0},       {"99999999999999999999", 0, 0, 0},
                          {"-5", 1, 0, 0},                 {" +2 :x", 1, 2, 0},
                          {"\t2:\t4e0", 1, 2, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        PropValue v = pv_null;
        EXPECT_EQ(row->defaultvalue(c.text, nullptr, nullptr, nullptr, &v), c.result);
        EXPECT_EQ(v.fv.size, c.size);
        if (c.size) {
            ASSERT_NE(v.fv.elements, nullptr);
            EXPECT_EQ(v.fv.elements[0], c.component);
            // The last component, at index 3 * size - 1, is checked as well as the first, so a
            // fill that stops short is noticed.
            EXPECT_EQ(v.fv.elements[3 * c.size - 1], c.component);
        } else {
            EXPECT_EQ(v.fv.elements, nullptr);
        }
        release(v);
    }
}

TEST_F(Coorvec, SubscriptCodes) {
    struct Case {
        const char *name;
        int64_t code;
    };
    // A code is the point plus (component + 1) << 15, with x, y, z as 0, 1, 2. "1.y" is 1 + 65536
    // = 65537, and "2.2" names z by its number: 2 + 98304 = 98306. A component without a point
    // names nothing.
    const Case cases[] = {{"1.y", 1 + (2 << 15)}, {"1.w", -1},   {"x", -1},
                          {"4", 4},               {"0.x", 1 << 15}, {"2.2", 2 + (3 << 15)},
                          {"", -1},               {" ", -1},     {nullptr, -1},
                          {"40000", -1}};
    for (const Case &c : cases) EXPECT_EQ(row->parse(nullptr, nullptr, c.name, nullptr), c.code) << c.name;
}

TEST_F(Coorvec, Comparison) {
    // The comparison has a tolerance: a difference of 5e-8 counts as equal, and one of 2e-7
    // decides the order. A value with fewer points sorts first, even when its points agree with
    // the start of the longer one.
    PropValue a = value({0, 0, 0}), b = value({0, 0, 5e-8f}), c = value({0, 0, 2e-7f}),
              two = value({0, 0, 0, 1, 1, 1});
    EXPECT_EQ(row->comparison(&a, &b, 0, 0, 0, 0), 0);
    EXPECT_EQ(row->comparison(&a, &c, 0, 0, 0, 0), -1);
    EXPECT_EQ(row->comparison(&c, &a, 0, 0, 0, 0), 1);
    EXPECT_EQ(row->comparison(&a, &two, 0, 0, 0, 0), -1);
    EXPECT_EQ(row->comparison(&two, &a, 0, 0, 0, 0), 1);
    for (PropValue *v : {&a, &b, &c, &two}) release(*v);
}

TEST_F(Coorvec, Query) {
    PropValue v = value({1, 2, 3, 4, 5, 6});
    FloatVec rec = {0, nullptr};
    // Query 0 gives the numbers per point and 2 the count of points, both in rec.size. Query 10
    // reads a point and 11 writes one, with the point's index passed as the pointer argument
    // itself; for two points 0 and 1 are valid.
    EXPECT_EQ(row->query(&v, nullptr, 0, nullptr, &rec), 1);
    EXPECT_EQ(rec.size, 3u);
    EXPECT_EQ(row->query(&v, nullptr, 2, nullptr, &rec), 1);
    EXPECT_EQ(rec.size, 2u);
    rec = {0, nullptr};
    EXPECT_EQ(row->query(&v, nullptr, 10, reinterpret_cast<void *>(2), &rec), 0);
    EXPECT_EQ(row->query(&v, nullptr, 10, reinterpret_cast<void *>(-1), &rec), 0);
    ASSERT_EQ(row->query(&v, nullptr, 10, reinterpret_cast<void *>(1), &rec), 1);
    ASSERT_EQ(rec.size, 3u);
    ASSERT_NE(rec.elements, nullptr);
    EXPECT_EQ(rec.elements[0], 4);
    EXPECT_EQ(rec.elements[2], 6);
    // Filled in place, then written back to another point.
    float *same = rec.elements;
    ASSERT_EQ(row->query(&v, nullptr, 10, reinterpret_cast<void *>(0), &rec), 1);
    EXPECT_EQ(rec.elements, same);
    EXPECT_EQ(rec.elements[1], 2);
    rec.elements[1] = 9;
    ASSERT_EQ(row->query(&v, nullptr, 11, reinterpret_cast<void *>(1), &rec), 1);
    // Component 1 of point 1 is float 1 * 3 + 1 = 4 of the value.
    EXPECT_EQ(v.fv.elements[4], 9);
    EXPECT_EQ(row->query(&v, nullptr, 11, reinterpret_cast<void *>(2), &rec), 0);
    // A vector of two numbers cannot hold a point and is refused, although its array is large
    // enough.
    FloatVec wrong = {2, same};
    EXPECT_EQ(row->query(&v, nullptr, 10, reinterpret_cast<void *>(0), &wrong), 0);
    EXPECT_EQ(row->query(&v, nullptr, 3, nullptr, &rec), 0);
    // Through the registry's dispatcher, by the definition's type.
    PropDefinitionP d = zbtest_def("A_COORVECQUERY", P_ATOM, type);
    EXPECT_EQ(ZBqueryValueType(&v, d, 2, nullptr, &rec), 1);
    EXPECT_EQ(rec.size, 2u);
    ZBfree(same);
    release(v);
}

TEST_F(Coorvec, CastsToFloatAndDoubleVectors) {
    PropValue v = value({1, 2, 3, 4, 5, 6.5f});
    PropValue f = pv_null, d = pv_null, i = pv_null;
    // The cast flattens the points, so two points become six numbers. An int vector is no possible
    // target.
    ASSERT_EQ(row->cast(&v, P_FLOATVEC, nullptr, nullptr, &f), 1);
    ASSERT_EQ(f.fv.size, 6u);
    EXPECT_EQ(f.fv.elements[5], 6.5f);
    ASSERT_EQ(row->cast(&v, P_DOUBLEVEC, nullptr, nullptr, &d), 1);
    ASSERT_EQ(d.dv.size, 6u);
    EXPECT_EQ(d.dv.elements[3], 4.0);
    EXPECT_EQ(row->cast(&v, P_INTVEC, nullptr, nullptr, &i), 0);
    // Without a place for the result the call still succeeds, so it answers whether the cast
    // exists.
    EXPECT_EQ(row->cast(&v, P_DOUBLEVEC, nullptr, nullptr, nullptr), 1);
    ZBfreePropValue(&f, P_FLOATVEC, nullptr, nullptr);
    ZBfreePropValue(&d, P_DOUBLEVEC, nullptr, nullptr);
    release(v);
}

TEST_F(Coorvec, MathAppends) {
    PropValue t = value({1, 2, 3}), o = value({4, 5, 6});
    // Adding joins the points of o to the end of t. With PVMATH_KEEP the operand stays as it was;
    // without it, the second call empties o, so t goes from 1 to 2 to 3 points.
    ASSERT_EQ(row->math(&t, &o, PVMATH_ADD, PVMATH_KEEP, nullptr, nullptr), 1);
    EXPECT_EQ(floats(t), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(o.fv.size, 1u);  // kept
    ASSERT_EQ(row->math(&t, &o, PVMATH_ADD, 0, nullptr, nullptr), 1);
    EXPECT_EQ(t.fv.size, 3u);
    EXPECT_EQ(o.fv.size, 0u);  // emptied
    EXPECT_EQ(o.fv.elements, nullptr);
    for (int op : {PVMATH_SUBTRACT, PVMATH_MULTIPLY, PVMATH_CLEAR, PVMATH_DIVIDE})
        EXPECT_EQ(row->math(&t, &o, op, 0, nullptr, nullptr), 0);
    EXPECT_EQ(t.fv.size, 3u);
    // An empty target takes the operand's points; in a pool as well.
    zkit_ens *owner = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    ContextP ctx = owner->context;
    PropValue pt = pv_null, po = pv_null;
    ASSERT_EQ(row->stringinput("1 2 3", nullptr, nullptr, -1, ctx, nullptr, &po), 1);
    ASSERT_EQ(row->math(&pt, &po, PVMATH_ADD, PVMATH_KEEP, ctx, nullptr), 1);
    ASSERT_EQ(row->math(&pt, &po, PVMATH_ADD, 0, ctx, nullptr), 1);
    EXPECT_EQ(pt.fv.size, 2u);
    // Values made in the context are released with that same context, and before the owner of the
    // context is destroyed.
    row->freevalue(&pt, -1, ctx);
    ZBdestroyEns(owner, nullptr);
    release(t);
}

TEST_F(Coorvec, DuplicationAndXdrRoundTrip) {
    PropValue v = value({1.5f, -2, 3, 0.1f, 5, 6});
    PropValue copy = row->duplication(&v, nullptr, nullptr, nullptr);
    EXPECT_NE(copy.fv.elements, v.fv.elements);
    EXPECT_EQ(floats(copy), floats(v));
    char buf[256];
    XDR x;
    xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
    // The x_public field is left to the caller by XDR, and x is an uninitialised local, so the
    // field is cleared before the row's function sees the stream.
    x.x_public = nullptr;
    ASSERT_EQ(row->xdr(&x, &v, nullptr), 1);
    const u_int len = xdr_getpos(&x);
    // Two counts of 4 bytes and six floats of 4 bytes make 32.
    EXPECT_EQ(len, 4u + 4u + 24u);
    xdr_destroy(&x);
    // u_long n, u_int n, then the floats big-endian.
    EXPECT_EQ(std::memcmp(buf, "\0\0\0\2\0\0\0\2", 8), 0);
    PropValue back = pv_null;
    // The decoding stream is given the encoded length rather than the buffer's size, so reading
    // beyond the 32 bytes would fail.
    xdrmem_create(&x, buf, len, XDR_DECODE);
    x.x_public = nullptr;
    ASSERT_EQ(row->xdr(&x, &back, nullptr), 1);
    xdr_destroy(&x);
    EXPECT_EQ(floats(back), floats(v));
    // In XDR_FREE mode the call releases the decoded points and clears the pointer, so back needs
    // no release of its own.
    xdrmem_create(&x, buf, len, XDR_FREE);
    x.x_public = nullptr;
    EXPECT_EQ(row->xdr(&x, &back, nullptr), 1);
    EXPECT_EQ(back.fv.elements, nullptr);
    xdr_destroy(&x);
    // An empty value is one zero word.
    PropValue empty = pv_null;
    xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
    x.x_public = nullptr;
    ASSERT_EQ(row->xdr(&x, &empty, nullptr), 1);
    EXPECT_EQ(xdr_getpos(&x), 4u);
    xdr_destroy(&x);
    release(copy);
    release(v);
}

TEST_F(Coorvec, TextOutput) {
    PropValue one = value({1, 2, 3}), two = value({1, 2, 3, 4.5f, 5, 6});
    EXPECT_EQ(out(one, PVOUT_BRACES), "{ {1.000000 2.000000 3.000000} }");
    EXPECT_EQ(out(two), "{1.000000 2.000000 3.000000} {4.500000 5.000000 6.000000}");
    EXPECT_EQ(out(two, PVOUT_COMPACT), "{1 2 3} {4.5 5 6}");
    EXPECT_EQ(out(two, PVOUT_PRECISION, -1, 2), "{1 2 3} {4.5 5 6}");
    // The index 32766 asks for the count of points instead of a point.
    EXPECT_EQ(out(two, 0, 32766), "2");
    EXPECT_EQ(out(two, 0, 1), "{4.500000 5.000000 6.000000}");
    // The code 1 + (1 << 15) is the x of point 1.
    EXPECT_EQ(out(two, PVOUT_COMPACT, 1 + (1 << 15)), "4.5");
    EXPECT_EQ(out(two, PVOUT_SQLARRAY), "'{\"{1,2,3}\",\"{4.5,5,6}\"}'");
    EXPECT_EQ(out(pv_null, PVOUT_SQLARRAY), "NULL");
    int ok = -1;
    // Point 2 is past the two that exist. Component digit 4 in the next case stands for component
    // 3, one past z. Both give 0.
    EXPECT_EQ(out(two, 0, 2, 0, &ok), "");
    EXPECT_EQ(ok, 0);
    out(two, 0, 1 + (4 << 15), 0, &ok);
    EXPECT_EQ(ok, 0);
    out(two, PVOUT_SQLTEXT, -1, 0, &ok);
    EXPECT_EQ(ok, 0);
    // The PostgreSQL form reads back through the column reader.
    std::string sql = out(two, PVOUT_SQLARRAY);
    PropValue back = pv_null;
    // The first and last characters, the SQL quotes, are cut off, since the column reader takes
    // the bare array text.
    ASSERT_EQ(row->databaseinput(&back, sql.substr(1, sql.size() - 2).c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(floats(back), floats(two));
    release(back);
    release(one);
    release(two);
}

TEST_F(Coorvec, DatabaseInput) {
    // The default "1:7" is one point of three sevens, which makes its use visible in the cases
    // below.
    PropDefinitionP d = zbtest_def("E_COORVECCOLUMN", P_ENS, type, "1:7");
    struct Case {
        const char *text;
        int ok;
        std::vector<float> points;
    };
    // A NULL column takes the default and succeeds, while an empty text is an empty value. Text
    // that cannot be read also leaves the default in place, but the result is 0.
    const Case cases[] = {{"{\"{1,2,3}\",\"{4,5,6}\"}", 1, {1, 2, 3, 4, 5, 6}},
                          {"{{1,2,3}}", 1, {1, 2, 3}},
                          {"", 1, {}},
                          {nullptr, 1, {7, 7, 7}},
                          {"{1,2,3,4}", 0, {7, 7, 7}},
                          {"{1,2,x}", 0, {7, 7, 7}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(NULL)");
        PropValue v = pv_null;
        EXPECT_EQ(ZBdecodeSqlString(c.text, d, 0, nullptr, nullptr, &v), c.ok);
        EXPECT_EQ(v.fv.size, c.points.size() / 3);
        if (v.fv.size) {
            EXPECT_EQ(floats(v), c.points);
        }
        release(v);
    }
}

TEST_F(Coorvec, StreamOutput) {
    PropValue one = value({1, 2, 3}), two = value({1, 2, 3, 4.5f, 5, 6});
    int r = 0, lines = 0;
    // The type attributes.
    EXPECT_EQ(file_out(&two, PVOUT_XSITYPE, -1, 0, nullptr, &r, &lines), "SOAP-ENC:arrayType=\"xsd:float[2][3]\"");
    EXPECT_EQ(r, 36);
    EXPECT_EQ(file_out(&two, PVOUT_XSITYPE, 1, 0, nullptr, &r), "xsi:type=\"xsd:float[3]\"");
    // Plain, braced and by point and component.
    EXPECT_EQ(file_out(&two, 0, -1, 0, nullptr, &r), "1.000000 2.000000 3.000000 4.500000 5.000000 6.000000");
    // Six numbers of eight characters and five blanks make 53; the result is the count of
    // characters written.
    EXPECT_EQ(r, 53);
    EXPECT_EQ(file_out(&one, PVOUT_BRACES | PVOUT_COMPACT, -1, 0, nullptr, &r), "{ {1 2 3}\n}");
    lines = 0;
    EXPECT_EQ(file_out(&two, PVOUT_BRACES | PVOUT_NEWLINES | PVOUT_COMPACT, -1, 2, nullptr, &r, &lines),
              "{\n\t\t{1 2 3}\n\t\t{4.5 5 6}\n\t}");
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(file_out(&two, PVOUT_COMPACT, 1 + (3 << 15), 0, nullptr, &r), "6");
    // A point past the end writes nothing and gives 0, as a null value does, whereas the invalid
    // index -4 below gives -1.
    EXPECT_EQ(file_out(&two, 0, 2, 0, nullptr, &r), "");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(file_out(nullptr, 0, -1, 0, nullptr, &r), "");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(file_out(&two, 0, -4, 0, nullptr, &r), "");
    EXPECT_EQ(r, -1);
    // A caller's format takes three doubles per point, one per component.
    EXPECT_EQ(file_out(&two, 0, -1, 0, "%.1f;%.1f;%08.3f|", &r), "1.0;2.0;0003.000|4.5;5.0;0006.000|");
    // When the index names a single component, the format takes one double instead of three.
    EXPECT_EQ(file_out(&two, 0, 1 + (1 << 15), 0, "<%g>", &r), "<4.5>");
    // A format is refused unless its conversions match the three doubles passed: %d and %s expect
    // other types, two conversions are too few, and %Lf expects a long double. Nothing is written
    // then, and the result is -1.
    for (const char *bad : {"%d %d %d", "%s", "%f %f", "%f %f %f %n", "%*f %f %f", "%1$f %f %f", "%Lf %f %f"}) {
        EXPECT_EQ(file_out(&two, 0, -1, 0, bad, &r), "") << bad;
        EXPECT_EQ(r, -1) << bad;
    }
    // The XML content form: each number an element, a line per point.
    const uint32_t content = 0x624450;
    lines = 0;
    const std::string body = file_out(&two, content, -1, 1, nullptr, &r, &lines);
    EXPECT_EQ(body,
              "\n\t<xsd:float>1</xsd:float> <xsd:float>2</xsd:float> <xsd:float>3</xsd:float>"
              "\n\t<xsd:float>4.5</xsd:float> <xsd:float>5</xsd:float> <xsd:float>6</xsd:float>\n\t");
    // The three line breaks are one before each of the two points and one after the last.
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(r, static_cast<int>(body.size()));
    release(one);
    release(two);
}

}  // namespace
