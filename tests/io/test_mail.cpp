// Mail and HTTP header blocks in front of structure data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zb_filefix.h"
#include "zorbek.h"

namespace {

// A record on a file of the given bytes, not yet detected.
struct Raw {
    zbfix::TempDir dir;
    zkit_fileinfo *fi = nullptr;
    explicit Raw(const std::string &bytes) {
        const std::string p = dir.file("m.txt");
        zbfix::write_file(p, bytes);
        fi = ZBnewFileInfo(0, nullptr);
        fi->fp = std::fopen(p.c_str(), "rb");
        fi->flags |= FI_READ | FI_SEEKABLE;
    }
    ~Raw() { ZBcloseFile(fi, 0); }
    std::string next_line() {
        int len = 0;
        const char *l = ZBgetFileLine(&len, fi);
        return l ? std::string(l, static_cast<size_t>(len)) : std::string("<eof>");
    }
};

std::string s(const char *t) { return t ? t : "<null>"; }

TEST(MailHeader, DataStartsAfterTheHeader) {
    struct Case {
        std::string input;
        int result;
        std::string firstdata;
        std::string from, mimetype;
    } cases[] = {
        // Structure data is left untouched.
        {"CCO ethanol\nCC ethane\n", 1, "CCO ethanol\n", "<null>", "<null>"},
        {"C1CCCCC1 ring\n", 1, "C1CCCCC1 ring\n", "<null>", "<null>"},
        {"\nCCO\n", 1, "\n", "<null>", "<null>"},
        // A mail header is read and skipped.
        {"From: Jane <jane@example.org>\nX-Mailer: test\n\nCCO ethanol\n", 1, "CCO ethanol\n",
         "jane@example.org", "<null>"},
        {"From: <postmaster>\n\nCCO\n", 1, "CCO\n", "postmaster", "<null>"},
        // An HTTP reply header sets the type.
        {"HTTP/1.0 200 OK\nContent-Type: chemical/x-mdl-molfile\n\nCCO\n", 1, "CCO\n", "<null>",
         "chemical/x-mdl-molfile"},
        {"Content-Type: Multipart/Mixed;\n boundary=\"b1\"\n\nCCO\n", 1, "CCO\n", "<null>",
         "multipart/mixed"},
        // A time of day is no header: the line is data.
        {"Date: Mon, 12 Jan 2026 10:00:00\nCCO\n", 1, "Date: Mon, 12 Jan 2026 10:00:00\n", "<null>",
         "<null>"},
        {"From: a@b.org\nCCO data line\n", 1, "CCO data line\n", "a@b.org", "<null>"},
        // End of input inside the header.
        {"From: a@b.org\nSubject: x\n", 0, "<eof>", "a@b.org", "<null>"},
    };
    for (const Case &c : cases) {
        Raw r(c.input);
        EXPECT_EQ(ZBskipMailHeader(r.fi, nullptr), c.result) << c.input;
        EXPECT_EQ(s(r.fi->maildata.from), c.from) << c.input;
        EXPECT_EQ(s(r.fi->maildata.mimetype), c.mimetype) << c.input;
        if (c.result) {
            EXPECT_EQ(r.next_line(), c.firstdata) << c.input;
        }
    }
}

TEST(MailHeader, SubjectRequestsAndReplyAddress) {
    Raw r("From: x@y.org\nReply-To: <back@y.org>\n"
          "Subject: Props=E_SMILES,M_NATOMS,E_SMILES,NO_SUCH SessionKey=k1 ReturnFormat=smiles\n\n"
          "CCO\n");
    ASSERT_EQ(ZBskipMailHeader(r.fi, nullptr), 1);
    const MailData &md = r.fi->maildata;
    ASSERT_EQ(md.nprops, 2);
    EXPECT_EQ(md.props[0], ZBgetPropCode(ZBgetPropDefinition(ZBPROP("E_SMILES"), 0)));
    EXPECT_EQ(md.props[1], ZBgetPropCode(ZBgetPropDefinition(ZBPROP("M_NATOMS"), 0)));
    EXPECT_EQ(md.returnfmt, FILE_SMILES);
    EXPECT_EQ(s(md.sessionkey), "k1");
    EXPECT_EQ(s(md.replyto), "back@y.org");
    MailData copy;
    ZBinitMailData(&copy);
    ASSERT_EQ(ZBcopyMailData(&copy, &md), 1);
    EXPECT_EQ(copy.nprops, 2);
    EXPECT_EQ(s(copy.replyto), "back@y.org");
    ZBfreeMailData(&copy);
    EXPECT_EQ(copy.nprops, 0);
    EXPECT_EQ(copy.replyto, nullptr);
}

TEST(MailHeader, Base64DecodesOnlyTheData) {
    // "Q0NPIGV0aGFub2wK" is "CCO ethanol\n".
    Raw r("Subject: QUJD\nContent-Transfer-Encoding: base64\n\nQ0NPIGV0aGFub2wK\n");
    ASSERT_EQ(ZBskipMailHeader(r.fi, nullptr), 1);
    EXPECT_EQ(r.fi->maildata.encoding, MAILENCODING_BASE64);
    EXPECT_EQ(r.next_line(), "CCO ethanol\n");
    Raw a("Content-Transfer-Encoding: base64\n\nQQ==\n");
    ASSERT_EQ(ZBskipMailHeader(a.fi, nullptr), 1);
    std::string bytes;
    for (int c; (c = ZBgetFileChar(a.fi, 0)) != EOF;) bytes += static_cast<char>(c);
    EXPECT_EQ(bytes, "A");
}

TEST(MailHeader, OpenedFilesReadTheRecordsBehindTheHeader) {
    zbfix::TempDir d;
    const std::string p = d.file("mail.smi");
    zbfix::write_file(p, "From: chem@example.org\nSubject: Props=E_SMILES ReturnFormat=smiles\n\n"
                         "CCO ethanol\n");
    zkit_fileinfo *fi = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(fi->fmt, FILE_SMILES);
    EXPECT_EQ(s(fi->maildata.from), "chem@example.org");
    zkit_ens *ens = nullptr;
    ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
    EXPECT_EQ(zbfix::text(ens, "E_NAME"), "ethanol");
    ZBdestroyEns(ens, nullptr);
    ZBcloseFile(fi, 1);
}

}  // namespace
