// Mail and HTTP header blocks in front of structure data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "zb_filefix.h"
#include "zb_smifile.h"
#include "zorbek.h"

namespace {

// A record on a file of the given bytes, not yet detected.
struct Raw {
    // The destructor body of Raw runs before its members are destroyed, so the file is closed
    // while dir still exists.
    zbfix::TempDir dir;
    zkit_fileinfo *fi = nullptr;
    // (not seekable: read as from a pipe, through the read-ahead buffer)
    explicit Raw(const std::string &bytes, bool seekable = true) {
        const std::string p = dir.file("m.txt");
        zbfix::write_file(p, bytes);
        // The record is built by hand instead of through ZBopenFile, so the tests can call
        // ZBskipMailHeader themselves on input at its first byte.
        fi = ZBnewFileInfo(0, nullptr);
        fi->fp = std::fopen(p.c_str(), "rb");
        fi->flags |= FI_READ | (seekable ? FI_SEEKABLE : 0);
    }
    ~Raw() { ZBcloseFile(fi, 0); }
    // A null line becomes "<eof>", so a caller can compare end of input like text. The length
    // comes from the reader, which keeps a zero byte inside a line from cutting the result short.
    std::string next_line() {
        int len = 0;
        const char *l = ZBgetFileLine(&len, fi);
        return l ? std::string(l, static_cast<size_t>(len)) : std::string("<eof>");
    }
};

// Building a std::string from a null pointer is undefined, so unset fields are mapped to "<null>"
// before they are compared.
std::string s(const char *t) { return t ? t : "<null>"; }

// Each row checks the result, the stored fields and then the first line still to be read. The row
// "\nCCO\n" expects "\n" back: a blank line at the very start is data and not the end of an empty
// header.
TEST(MailHeader, DataStartsAfterTheHeader) {
    struct Case {
        std::string input;
        int result;
        // Compared just for rows with a nonzero result. The "<eof>" in the other rows is not
        // checked.
        std::string firstdata;
        // Both go through s(), so "<null>" here means that the header left the field unset.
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
        {"Content-Type: Multipart/Mixed;\n charset=\"b1\"\n\nCCO\n", 1, "CCO\n", "<null>",
         "multipart/mixed"},
        // A multipart body without any delimiter line ends before the data.
        {"Content-Type: Multipart/Mixed;\n boundary=\"b1\"\n\nCCO\n", 0, "<eof>", "<null>",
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
    // The reply address differs from the sender, so a mix-up of the two fields would show. The
    // subject carries three settings separated by blanks, and Props is itself a list separated by
    // commas.
    Raw r("From: x@y.org\nReply-To: <back@y.org>\n"
          "Subject: Props=E_SMILES,M_NATOMS,E_SMILES,NO_SUCH SessionKey=k1 ReturnFormat=smiles\n\n"
          "CCO\n");
    ASSERT_EQ(ZBskipMailHeader(r.fi, nullptr), 1);
    const MailData &md = r.fi->maildata;
    // Four names are listed but two are kept: the second E_SMILES and the unknown NO_SUCH drop
    // out, and the others stay in the order of the subject.
    ASSERT_EQ(md.nprops, 2);
    // The expected codes are looked up by name, so the test does not depend on their numbers.
    EXPECT_EQ(md.props[0], ZBgetPropCode(ZBgetPropDefinition(ZBPROP("E_SMILES"), 0)));
    EXPECT_EQ(md.props[1], ZBgetPropCode(ZBgetPropDefinition(ZBPROP("M_NATOMS"), 0)));
    EXPECT_EQ(md.returnfmt, FILE_SMILES);
    EXPECT_EQ(s(md.sessionkey), "k1");
    // The angle brackets around the address are not stored.
    EXPECT_EQ(s(md.replyto), "back@y.org");
    MailData copy;
    // The copy is initialised before ZBcopyMailData fills it, and it is released separately from
    // the record that md refers to.
    ZBinitMailData(&copy);
    ASSERT_EQ(ZBcopyMailData(&copy, &md), 1);
    EXPECT_EQ(copy.nprops, 2);
    EXPECT_EQ(s(copy.replyto), "back@y.org");
    ZBfreeMailData(&copy);
    // Freeing also resets the fields, so the count and the pointer no longer describe released
    // data.
    EXPECT_EQ(copy.nprops, 0);
    EXPECT_EQ(copy.replyto, nullptr);
}

TEST(MailHeader, TraceHidesCredentialsAndCookies) {
    // Each value that must stay hidden contains "zq" and no other text does, so one search of the
    // trace covers them all. A new secret line needs the same mark.
    const std::string lines[] = {
        "Authorization: Basic zq1zq2", "Proxy-authorization: Digest zq3=\"zq4\"",
        "Cookie: zq5=zq6; zq7", "SET-COOKIE: zq8=zq9; Path=/", "X-Mailer: t SessionKey=zq10",
        // folded lines go on with the value of the header before them
        "Authorization: Basic", " zq11zq12", "\tzq13", "Cookie: a=b;", "  zq14=zq15",
        "X-Folded: shown", " folded",
    };
    std::string input = "From: a@b.org\n";
    for (const std::string &l : lines) input += l + "\n";
    input += "\nCCO\n";
    // (from a file, and as from a pipe, whose check lines are traced as
    // they are read ahead)
    for (const bool seekable : {true, false}) {
        SCOPED_TRACE(seekable ? "seekable" : "as from a pipe");
        char *buf = nullptr;
        size_t len = 0;
        // The stream allocates its own memory and sets buf and len when it is flushed or closed.
        // The caller has to free buf afterwards.
        FILE *trace = open_memstream(&buf, &len);
        ASSERT_NE(trace, nullptr);
        globcontrol.tracefp = trace;
        // With every mask bit set, a value that leaks through some other trace message is found as
        // well.
        globcontrol.tracemask = ~UINT64_C(0);
        {
            // The inner block closes the record while the trace stream is still open, so output
            // from closing the file is captured too.
            Raw r(input, seekable);
            EXPECT_EQ(ZBskipMailHeader(r.fi, nullptr), 1);
        }
        // Tracing is switched off before fclose, because globcontrol is shared by the whole
        // process and must not keep a pointer to a closed stream.
        globcontrol.tracemask = 0;
        globcontrol.tracefp = nullptr;
        std::fclose(trace);
        // buf is read after fclose, when its contents are complete and end in a zero byte.
        const std::string t = buf;
        std::free(buf);
        EXPECT_NE(t.find("mail check line |From: a@b.org|"), std::string::npos) << t;
        // A hidden header keeps its name as it was written and shows "..." for its value, while
        // the X-Mailer line is cut right after "SessionKey=". Folded lines follow the header they
        // belong to: " zq11zq12" appears as " ...", but the line below X-Folded appears as
        // "folded".
        for (const char *shown : {"|Authorization: ...|", "|Proxy-authorization: ...|", "|Cookie: ...|",
                                  "|SET-COOKIE: ...|", "|X-Mailer: t SessionKey=|", "| ...|", "|folded|"})
            EXPECT_NE(t.find(shown), std::string::npos) << shown << "\n" << t;
        EXPECT_EQ(t.find("zq"), std::string::npos) << t;
    }
}

TEST(MailHeader, Base64DecodesOnlyTheData) {
    // "Q0NPIGV0aGFub2wK" is "CCO ethanol\n".
    Raw r("Subject: QUJD\nContent-Transfer-Encoding: base64\n\nQ0NPIGV0aGFub2wK\n");
    ASSERT_EQ(ZBskipMailHeader(r.fi, nullptr), 1);
    EXPECT_EQ(r.fi->maildata.encoding, MAILENCODING_BASE64);
    // Here the decoded data is read by lines, and below it is read by single characters, so both
    // readers have to decode.
    EXPECT_EQ(r.next_line(), "CCO ethanol\n");
    // Q stands for 16, so "QQ" gives the bits 010000 010000. The first eight, 01000001, are "A",
    // and neither the padding nor the line end may add a byte.
    Raw a("Content-Transfer-Encoding: base64\n\nQQ==\n");
    ASSERT_EQ(ZBskipMailHeader(a.fi, nullptr), 1);
    std::string bytes;
    // c is an int so that EOF stays distinct from a data byte of 255.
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
    // The format is that of the data behind the header. The header lines are not counted as a
    // record either, since the first ZBnextRecord below already gives ethanol.
    EXPECT_EQ(fi->fmt, FILE_SMILES);
    EXPECT_EQ(s(fi->maildata.from), "chem@example.org");
    zkit_ens *ens = nullptr;
    ASSERT_EQ(ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens), 1);
    EXPECT_EQ(zbfix::text(ens, "E_NAME"), "ethanol");
    ZBdestroyEns(ens, nullptr);
    ZBcloseFile(fi, 1);
}

// ---- multipart bodies ----------------------------------------------------------------

const char kPartHeader[] = "Content-Type: chemical/x-daylight-smiles\n\n";

// Builds a whole message, with the boundary on a folded header line. The text before the first
// part mentions "--=XYZ" in the middle of a line, where it must not count as a delimiter. Each
// part has to end in a newline, because the next delimiter is appended directly to it. With no
// parts, the closing delimiter follows that text at once.
std::string multipart(const std::vector<std::string> &parts, const std::string &epilogue = "") {
    std::string m = "From: chem@example.org\nContent-Type: multipart/mixed;\n boundary=\"=XYZ\"\n\n"
                    "This is a message in MIME format mentioning --=XYZ in passing.\n";
    for (const std::string &p : parts) m += "--=XYZ\n" + p;
    return m + "--=XYZ--\n" + epilogue;
}

// The names of the member files of a record's set, and whether each is a
// private (0600) file.
std::vector<std::string> members(zkit_fileinfo *fi) {
    std::vector<std::string> out;
    // A record without a set gives an empty list.
    if (!fi->fileset) return out;
    for (int i = 0; i < fi->fileset->nfiles; i++) {
        zkit_fileinfo *m = fi->fileset->fi[i];
        // Skipped members are missing from the result, so its size can be smaller than nfiles.
        if (!m || !m->name) continue;
        struct stat st;
        EXPECT_EQ(stat(m->name, &st), 0) << m->name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << m->name;
        // The flag ties the life of the file to its record. The tests rely on it when they expect
        // the files to be gone after closing.
        EXPECT_NE(m->flags & FI_DELETE_ON_CLOSE, 0u);
        // The name is copied, so the list stays usable after the record and its set are released.
        out.push_back(m->name);
    }
    return out;
}

// An empty list also returns true, so the result says something only when the list is known to
// hold files.
bool gone(const std::vector<std::string> &files) {
    for (const std::string &f : files)
        if (access(f.c_str(), F_OK) == 0) return false;
    return true;
}

TEST(MailMultipart, PartsBecomeAFileSetOfPrivateFiles) {
    // The second line ends in the delimiter text. A delimiter counts at the start of a line, so
    // this stays data and the record is named "ethane--=XYZ".
    const std::string a = std::string(kPartHeader) + "CCO ethanol\nCC ethane--=XYZ\n";
    const std::string b = std::string(kPartHeader) + "c1ccccc1 benzene\n";
    struct Case {
        const char *what;
        std::string input;
        // Counts member files, while names lists the records of all parts in reading order. Two
        // parts with two records and one record give 2 files and 3 names.
        size_t parts;
        std::vector<std::string> names;
    } cases[] = {
        {"two parts", multipart({a, b}), 2, {"ethanol", "ethane--=XYZ", "benzene"}},
        {"a blank part between", multipart({a, "\n  \n\t\n", b}), 2, {"ethanol", "ethane--=XYZ", "benzene"}},
        {"the epilogue is no part", multipart({b}, "CCC propane\n"), 1, {"benzene"}},
        {"CRLF line ends", "Content-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\n\r\nCCN amine\r\n--q--\r\n",
         1, {"amine"}},
    };
    // In the blank part case the middle part makes no file, and the records around it follow each
    // other directly. The CRLF case has a part without header lines: its first line is blank and
    // its data starts after that.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zbfix::TempDir d;
        const std::string p = d.file("mail.txt");
        zbfix::write_file(p, c.input);
        zkit_fileinfo *fi = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
        ASSERT_NE(fi, nullptr);
        ASSERT_NE(fi->fileset, nullptr);
        EXPECT_EQ(fi->fileset->fimaster, fi);
        EXPECT_EQ(fi->fmt, FILE_SMILES);
        // The list is taken before ZBcloseFile, as the paths are needed afterwards to look for the
        // files.
        const std::vector<std::string> files = members(fi);
        EXPECT_EQ(files.size(), c.parts);
        EXPECT_EQ(zbsmifile::names(fi), c.names);
        // names() has read through the last part by now, so the master record itself must report
        // the end of input.
        EXPECT_EQ(fi->status.eof, 1);
        // Read again from the start.
        ASSERT_EQ(ZBrewindFile(fi, 0, nullptr), 1);
        // One record is enough to show that rewinding went back to the first part and not just to
        // the start of the last one.
        EXPECT_EQ(zbsmifile::names(fi, 1), std::vector<std::string>{c.names[0]});
        ZBcloseFile(fi, 1);
        EXPECT_TRUE(gone(files));
    }
}

TEST(MailMultipart, PartFilesHoldTheirOwnHeader) {
    Raw r(multipart({std::string(kPartHeader) + "CCO x\n", "\n\n", "Content-Type: text/plain\n\nCC y\n"}));
    ASSERT_EQ(ZBskipMailHeader(r.fi, nullptr), 1);
    ASSERT_NE(r.fi->fileset, nullptr);
    const std::vector<std::string> files = members(r.fi);
    ASSERT_EQ(files.size(), 2u);
    // The file holds the part's own header, the blank line and the data, but neither the delimiter
    // lines nor the header of the outer message. A member can therefore be read like a mail file
    // of its own.
    EXPECT_EQ(zbfix::read_file(files[0]), std::string(kPartHeader) + "CCO x\n");
    EXPECT_EQ(zbfix::read_file(files[1]), "Content-Type: text/plain\n\nCC y\n");
    // The boundary is stored without its quotes and without the two dashes that stand before it in
    // the body.
    EXPECT_EQ(s(r.fi->maildata.mimeboundary), "=XYZ");
    // Taking the record out of its set drops the set and deletes the part files at once, before
    // the record itself is closed.
    ZBremoveFromFileSet(r.fi);
    EXPECT_EQ(r.fi->fileset, nullptr);
    EXPECT_TRUE(gone(files));
}

// The result tells whether a delimiter line was found, not whether there is data. Blank parts and
// a lone closing delimiter give 1, and a body with no delimiter line is read to its end and gives
// 0. None of them leaves a set behind.
TEST(MailMultipart, BlankOrMissingPartsMakeNoSet) {
    struct Case {
        const char *what;
        std::string input;
        int result;
    } cases[] = {
        {"only blank parts", multipart({"\n", " \t\n"}), 1},
        {"closing delimiter first", multipart({}), 1},
        {"no delimiter at all", "Content-Type: multipart/mixed; boundary=q\n\nCCO --q\n", 0},
        {"a delimiter needs the leading dashes", "Content-Type: multipart/alternative; boundary=q\n\nq\n-q\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Raw r(c.input);
        EXPECT_EQ(ZBskipMailHeader(r.fi, nullptr), c.result);
        EXPECT_EQ(r.fi->fileset, nullptr);
    }
    // Nothing to read: the opener reports the unknown format.
    zbfix::TempDir d;
    const std::string p = d.file("blank.txt");
    zbfix::write_file(p, multipart({"\n"}));
    // Skipping the header succeeds for such a body, but nothing is left to detect a format from,
    // so opening still fails.
    EXPECT_EQ(ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 52);
}

TEST(MailMultipart, NestedMultipartPartsAreReadWhole) {
    // A part that is itself multipart cannot be a set of its own inside
    // the outer set: it is read as one stream after its header.
    const std::string inner = "Content-Type: multipart/mixed; boundary=in\n\nCCO inner\n";
    // The inner body has no line with its own boundary "in". Splitting it would use up the input
    // without finding data, while reading it straight on gives the record "inner".
    zbfix::TempDir d;
    const std::string p = d.file("nested.txt");
    zbfix::write_file(p, multipart({inner, std::string(kPartHeader) + "CC outer\n"}));
    zkit_fileinfo *fi = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    ASSERT_NE(fi->fileset, nullptr);
    ASSERT_EQ(fi->fileset->nfiles, 2);
    // The member points to the outer set, which shows that no second set was made for it.
    EXPECT_EQ(fi->fileset->fi[0]->fileset, fi->fileset);
    EXPECT_EQ(zbsmifile::names(fi), (std::vector<std::string>{"inner", "outer"}));
    ZBcloseFile(fi, 1);
}

TEST(MailMultipart, DirectoryMembersAreNotSplit) {
    zbfix::TempDir d;
    zbfix::write_file(d.file("a.smi"), "C first\n");
    // This file has a complete delimiter and a closing line, so it would be split if it were
    // opened alone.
    zbfix::write_file(d.file("b.txt"), "Content-Type: multipart/mixed; boundary=q\n\nCC mail\n--q\n"
                                       "Content-Type: text/plain\n\nCCC part\n--q--\n");
    zkit_fileinfo *master = ZBopenDirectory(nullptr, d.path().c_str(), 0, nullptr);
    ASSERT_NE(master, nullptr);
    FileSetP set = master->fileset;
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->nfiles, 2);
    // The directory set stays at two members and each one points back to it. A split of b.txt
    // would have given that member another set.
    for (int i = 0; i < set->nfiles; i++) EXPECT_EQ(set->fi[i]->fileset, set);
    ZBcloseFile(master, 1);
}

TEST(MailMultipart, ADuplicateSplitsItsOwnParts) {
    zbfix::TempDir d;
    const std::string p = d.file("dup.txt");
    zbfix::write_file(p, multipart({std::string(kPartHeader) + "C r1\nCC r2\n", std::string(kPartHeader) + "CCC r3\n"}));
    zkit_fileinfo *fi = ZBopenFile(p.c_str(), "r", nullptr, 0, nullptr);
    ASSERT_NE(fi, nullptr);
    // One record is read first, so the duplicate is made from a record that is already inside the
    // first part.
    ASSERT_EQ(zbsmifile::names(fi, 1), zbsmifile::numbered(1, 1));
    zkit_fileinfo *dup = ZBdupFile(fi, 0, nullptr);
    ASSERT_NE(dup, nullptr);
    ASSERT_NE(dup->fileset, nullptr);
    EXPECT_NE(dup->fileset, fi->fileset);
    const std::vector<std::string> mine = members(fi), theirs = members(dup);
    EXPECT_EQ(theirs.size(), 2u);
    // The duplicate goes on at the second record, where the original stood, although its set holds
    // files for both parts.
    EXPECT_EQ(zbsmifile::names(dup), zbsmifile::numbered(2, 3));
    ZBcloseFile(fi, 1);
    EXPECT_TRUE(gone(mine));
    // Closing the original must leave the duplicate's files alone, since each set owns its own
    // copies on disk.
    EXPECT_FALSE(gone(theirs));
    ZBcloseFile(dup, 1);
    EXPECT_TRUE(gone(theirs));
}

}  // namespace
