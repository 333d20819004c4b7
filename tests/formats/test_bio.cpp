// The provenance record's operations.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "zorbek.h"

// Takes the provenance record through its life: set up from the global user settings, copied, made
// to own its texts, formatted as a qualified name and freed. Ownership is chosen by the caller,
// not read from the record: the third argument of the initialiser says whether texts are borrowed
// (0) or copied (1), and the free call has to be given the matching value. Where a context is
// used, the same one goes to both calls and is freed last.
TEST(Authorship, InitBorrowsOrOwnsTheUserSettings) {
    static char mail[] = "me@example.org";
    globcontrol.useremail = mail;
    Authorship a;
    EXPECT_EQ(ZBinitAuthorship(&a, 5, 0, NULL), 1);
    EXPECT_EQ(a.flags, 1u);
    EXPECT_EQ(a.email, mail);  // borrowed
    EXPECT_STREQ(a.version, "1.0");
    EXPECT_EQ(a.itemname, nullptr);
    EXPECT_EQ(a.license, LICENSE_CLASS_PROPRIETARY);
    EXPECT_STREQ(a.instance_uuid, ZB_NULL_UUID);
    // The date is stamped from the clock during the call, so a difference of two seconds is
    // allowed for a slow run.
    EXPECT_LE(std::labs((long)(a.date - time(NULL))), 2L);
    ZBfreeAuthorship(&a, 0, NULL);
    EXPECT_EQ(a.email, nullptr);

    ContextP ctx = ZBcreateContext(1 << 16, 0);
    EXPECT_EQ(ZBinitAuthorship(&a, 0, 1, ctx), 0);
    EXPECT_NE(a.email, mail);  // owned copy
    EXPECT_STREQ(a.email, mail);
    ZBfreeAuthorship(&a, 1, ctx);
    ZBfreeContext(ctx);
    // The settings are shared by the whole program, so the pointer is cleared before other tests
    // initialise records from them.
    globcontrol.useremail = NULL;
}

TEST(Authorship, CopyIsANewInstanceAndDynamizeOwns) {
    Authorship src;
    ZBinitAuthorship(&src, 1, 0, NULL);
    src.itemname = const_cast<char *>("A");
    src.regid = 12;
    std::strcpy(src.base_uuid, "11111111-1111-1111-1111-111111111111");
    std::strcpy(src.version_uuid, "22222222-2222-2222-2222-222222222222");
    std::strcpy(src.instance_uuid, "33333333-3333-3333-3333-333333333333");
    Reference refs[2] = {{"44444444-4444-4444-4444-444444444444", REF_CHILD},
                         {"55555555-5555-5555-5555-555555555555", REF_USES}};
    src.xrefs = refs;
    src.nxrefs = 2;
    src.license = LICENSE_CLASS_BSD;

    Authorship dst;
    ZBinitAuthorship(&dst, 0, 1, NULL);  // owned texts: the copy replaces them
    EXPECT_EQ(ZBcopyAuthorship(&dst, &src, NULL), 1u);
    EXPECT_STREQ(dst.itemname, "A");
    EXPECT_NE(dst.itemname, src.itemname);
    EXPECT_STREQ(dst.base_uuid, src.base_uuid);
    EXPECT_STREQ(dst.version_uuid, src.version_uuid);
    // The copy keeps the base and version ids but gets the null instance id, because it is a
    // different instance of the same item.
    EXPECT_STREQ(dst.instance_uuid, ZB_NULL_UUID);
    EXPECT_EQ(dst.nxrefs, 2);
    EXPECT_NE(dst.xrefs, refs);
    EXPECT_EQ(dst.xrefs[1].refcat, REF_USES);
    EXPECT_EQ(dst.regid, 12);
    EXPECT_EQ(dst.license, LICENSE_CLASS_BSD);
    char buf[ZB_QUALIFIED_NAME_SIZE];
    EXPECT_STREQ(ZBgetQualifiedName(buf, &dst), "A#12");
    ZBfreeAuthorship(&dst, 1, NULL);

    src.xrefs = refs;
    // Until this call the name is a string literal and the references a stack array. Both must be
    // replaced by allocated copies before the owning free below may run.
    ZBdynamizeAuthorship(&src, NULL);
    EXPECT_NE(src.xrefs, refs);
    EXPECT_STREQ(src.itemname, "A");
    ZBfreeAuthorship(&src, 1, NULL);
    EXPECT_EQ(src.nxrefs, 0);
    EXPECT_EQ(src.regid, 0);
}

TEST(Authorship, QualifiedNames) {
    Authorship a;
    ZBinitAuthorship(&a, 0, 0, NULL);
    char buf[ZB_QUALIFIED_NAME_SIZE];
    struct Case {
        const char *name;
        int regid;
        const char *want;
    } cases[] = {
        {"A", 12, "A#12"},
        {"A", 0, "A"},
        {"   \t", 3, NULL},
        {"", 0, NULL},
        {NULL, 1, NULL},
    };
    // A blank name counts as no name even with an id of 3, and an id of 0 adds no suffix. Without
    // a name the result is null and the buffer is still emptied.
    for (const Case &c : cases) {
        a.itemname = const_cast<char *>(c.name);
        a.regid = c.regid;
        char *r = ZBgetQualifiedName(buf, &a);
        if (c.want) {
            EXPECT_STREQ(r, c.want);
        } else {
            EXPECT_EQ(r, nullptr);
            EXPECT_STREQ(buf, "");
        }
    }
    // Only the name is cut, never the id: 64 characters, the mark and ten digits make 75, plus the
    // terminator.
    std::string longname(70, 'n');
    a.itemname = const_cast<char *>(longname.c_str());
    a.regid = 2147483647;
    EXPECT_EQ(std::string(ZBgetQualifiedName(buf, &a)), std::string(64, 'n') + "#2147483647");
    EXPECT_EQ(ZBgetReverseReferenceCategory(REF_CHILD), REF_PARENT);
    EXPECT_EQ(ZBgetReverseReferenceCategory(REF_PARENT), REF_CHILD);
    EXPECT_EQ(ZBgetReverseReferenceCategory(REF_USES), REF_NONE);
    Authorship sys;
    ZBinitAuthorship(&sys, 0, 0, NULL);
    ZBsetSystemAuthor(&sys, NULL);
    EXPECT_EQ(sys.license, LICENSE_CLASS_MORVANTA);
    EXPECT_NE(sys.author, nullptr);
    // The record was initialised in borrowing mode, so the texts set by the system author call are
    // released one by one instead of through an owning free.
    ZBfree(sys.author);
    ZBfree(sys.affiliation);
    ZBfree(sys.email);
    ZBfree(sys.author_url);
    ZBfree(sys.license_url);
}
