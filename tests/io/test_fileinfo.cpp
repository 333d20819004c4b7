// File records and the format registry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zorbek.h"
#include "zb_memlimit.h"

namespace {

// Checks how file records are created, changed, exchanged and released, and how the global format
// table filetab is filled, searched and reset. The record tests build their own records through
// ZBnewFileInfo and free them again. The registry tests share filetab across the process, so their
// order counts: the lookup test expects rows 11 to 16 in use and row 17 free, while the
// registration test after it fills the table and then clears rows 11 on. Tests that need a heap
// without room run their calls in a child process and judge them by the number it returns.
class FileRecords : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, not before each test, so changes to global
    // state such as filetab carry over from one test to the next.
    static void SetUpTestSuite() { ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7); }
};

// Holds for both kinds of record, so it leaves mfp to the caller, where the two kinds differ. The
// checks are EXPECTs, so one run reports every field that deviates.
void expect_defaults(const zkit_fileinfo *fi) {
    EXPECT_EQ(fi->status.rc, 1u);
    EXPECT_EQ(fi->status.eor, EOR_REACTION);
    EXPECT_EQ(fi->filetabidx, -1);
    EXPECT_EQ(fi->control_fd, -1);
    EXPECT_EQ(fi->splice_pid, -1);
    EXPECT_EQ(fi->shmid, -1);
    EXPECT_EQ(fi->haddmode, H_ASIS);
    EXPECT_EQ(fi->readhint.readscope, READ_MOL);
    // Two bits are set from the start, 0x800000 and 0x200. The flag test further down works from
    // this value.
    EXPECT_EQ(fi->readhint.rflags, 0x800200u);
    EXPECT_EQ(fi->writehint.outputlevel, 2);
    EXPECT_EQ(fi->readhint.disordered, '?');
    EXPECT_EQ(fi->readhint.nitrostyle, NITROSTYLE_IONIC);
    EXPECT_EQ(fi->readhint.batchsize, 10);
    EXPECT_EQ(fi->maxblobsize, 262144u);
    EXPECT_STREQ(fi->writehint.eolchars, "\n");
    EXPECT_STREQ(fi->writehint.sepchars, "\t");
    EXPECT_STREQ(fi->writehint.alabelproperty, "A_LABEL");
    EXPECT_EQ(fi->writehint.fold, 50);
    EXPECT_EQ(fi->writehint.valence_level, 1);
    EXPECT_EQ(fi->writehint.write_end, WRITE_BLOCK_END);
    EXPECT_STREQ(fi->readhint.substructurescreenproperty, "E_SCREEN");
    EXPECT_STREQ(fi->readhint.similarityproperty, "E_SCREEN");
    EXPECT_STREQ(fi->readhint.superstructurescreenproperty, "E_NO_HYDROGEN_SCREEN");
    EXPECT_STREQ(fi->readhint.reactionscreenproperty, "X_SCREEN");
    EXPECT_EQ(fi->readhint.structurecolumn, -1);
    EXPECT_EQ(fi->readhint.low_mmaprec, -1);
    EXPECT_EQ(fi->readhint.high_mmaprec, -1);
    EXPECT_EQ(fi->width, -1.0);
    EXPECT_EQ(fi->fontsize, -1.0);
    EXPECT_EQ(fi->paper, 2);
    EXPECT_EQ(fi->pagecount, 1);
    EXPECT_EQ(fi->maildata.nextchar, 4);
    // The buffer pointer aims into the record itself. A record copied or swapped byte by byte
    // would keep pointing into the other one, which the transfer test looks for.
    EXPECT_EQ(fi->fbuf.buf, fi->fbuf.staticbuf);
    EXPECT_EQ(fi->stringout, nullptr);
}

TEST_F(FileRecords, PlainAndObjectRecordsStartWithTheDefaults) {
    zkit_fileinfo *plain = ZBnewFileInfo(0, nullptr);
    ASSERT_NE(plain, nullptr);
    expect_defaults(plain);
    EXPECT_EQ(plain->mfp, nullptr);
    EXPECT_EQ(ZBgetFileObject(plain), nullptr);
    ZBdestroyFileInfo(plain);

    zkit_fileinfo *fi = ZBnewFileInfo(1, nullptr);
    ASSERT_NE(fi, nullptr);
    expect_defaults(fi);
    zkit_molfile *mf = ZBgetFileObject(fi);
    ASSERT_NE(mf, nullptr);
    // The record is a member of the file object, not a block of its own, so this test releases the
    // two together through ZBdestroyMolfile.
    EXPECT_EQ(&mf->fi, fi);
    EXPECT_EQ(mf->globmodcount, 1u);
    EXPECT_EQ(mf->control, &mf->f);
    EXPECT_EQ(mf->netif.fd, -1);
    EXPECT_EQ(ZBdestroyMolfile(mf, nullptr), 1);
}

TEST_F(FileRecords, ReadFlagsHintsAndScanData) {
    zkit_fileinfo *fi = ZBnewFileInfo(1, nullptr);
    ASSERT_NE(fi, nullptr);
    // The result is 64 bits wide. 0x4 joins the default 0x800200 in the low half to give 0x800204,
    // and 0x1 lands in the high half, hence 0x100800204. The last argument 1 sets the bits; 0 on
    // the next line clears the same ones.
    EXPECT_EQ(ZBsetFileReadFlags(fi, 0x4, 0x1, 1), 0x100800204ull);
    EXPECT_EQ(ZBsetFileReadFlags(fi, 0x4, 0x1, 0), 0x800200ull);
    // Set to a value that is neither the default READ_MOL nor the expected READ_ENS, so the change
    // must come from the call below. That call also drops the 0x800000 bit and leaves 0x200.
    fi->readhint.readscope = READ_DATASET;
    EXPECT_EQ(ZBgetPubchemFileInfoP(fi->mfp), fi);
    EXPECT_EQ(fi->readhint.rflags, 0x200u);
    EXPECT_EQ(fi->readhint.readscope, READ_ENS);
    EXPECT_EQ(ZBgetPubchemFileInfoP(nullptr), nullptr);

    WriteHint copy{};
    fi->writehint.positive_list = ZBdupString("A B", nullptr);
    ASSERT_EQ(ZBcopyWriteHint(&copy, &fi->writehint, nullptr), 1);
    EXPECT_STREQ(copy.positive_list, "A B");
    // The addresses must differ because the copy is freed on its own a few lines below, while the
    // record goes on using its own texts.
    EXPECT_NE(copy.positive_list, fi->writehint.positive_list);
    EXPECT_NE(copy.eolchars, fi->writehint.eolchars);
    EXPECT_EQ(copy.fold, 50);
    ZBfreeWriteHint(&copy, nullptr);
    EXPECT_EQ(copy.eolchars, nullptr);

    // The last argument 1 adds a field and 0 takes it out. "A B" becomes "A B C", then "A C"
    // without B; adding A again changes nothing, so the list holds no duplicates.
    ASSERT_EQ(ZBsetFileOutputField(fi, "C", 1), 1);
    EXPECT_STREQ(fi->writehint.positive_list, "A B C");
    ASSERT_EQ(ZBsetFileOutputField(fi, "B", 0), 1);
    EXPECT_STREQ(fi->writehint.positive_list, "A C");
    ASSERT_EQ(ZBsetFileOutputField(fi, "A", 1), 1);
    EXPECT_STREQ(fi->writehint.positive_list, "A C");
    EXPECT_EQ(ZBsetFileHydrogenProcessing(fi, H_STRIP), 1);
    EXPECT_EQ(fi->haddmode, H_STRIP);

    // Both values are set away from their defaults to make the reset visible: the match count
    // returns to 0, and the start and end positions take the current record number, 7.
    fi->status.rc = 7;
    fi->scandata.nmatched = 3;
    ZBinitScanData(fi, 1);
    EXPECT_EQ(fi->scandata.nmatched, 0);
    EXPECT_NE(fi->scandata.starttime, 0);
    EXPECT_EQ(fi->scandata.startpos, 7u);
    EXPECT_EQ(fi->scandata.endpos, 7u);
    // With 0 as the last argument no start time is kept, so the one set by the call before must go
    // back to 0.
    ZBinitScanData(fi, 0);
    EXPECT_EQ(fi->scandata.starttime, 0);
    ZBdestroyFileInfo(fi);
}

TEST_F(FileRecords, TransferSwapsAllButObjectLinksAndCheckBuffers) {
    zkit_fileinfo *obj = ZBnewFileInfo(1, nullptr);
    zkit_fileinfo *plain = ZBnewFileInfo(0, nullptr);
    ASSERT_TRUE(obj && plain);
    // Kept before the exchange, to show afterwards that the link to the file object stayed with
    // its record.
    zkit_molfile *mf = obj->mfp;
    plain->name = ZBdupString("fresh.sdf", nullptr);
    plain->authorization = ZBdupString("user:secret", nullptr);
    plain->rc4key[5] = 0x5a;
    plain->status.rc = 9;
    ZBungetFileChar(plain, nullptr, 'q');
    // Marks the check buffer of obj, with ptr just after the four letters. The text must still be
    // there after the exchange, since these buffers stay with their records.
    std::strcpy(obj->fbuf.buf, "keep");
    obj->fbuf.ptr = obj->fbuf.buf + 4;
    char *auth = plain->authorization;

    ASSERT_EQ(ZBtransferFileData(obj, plain), 1);
    EXPECT_EQ(obj->mfp, mf);
    EXPECT_EQ(plain->mfp, nullptr);
    EXPECT_STREQ(obj->name, "fresh.sdf");
    EXPECT_EQ(plain->name, nullptr);
    // The secret moved: the same text, not a copy; nothing left behind.
    EXPECT_EQ(obj->authorization, auth);
    EXPECT_EQ(plain->authorization, nullptr);
    EXPECT_EQ(obj->rc4key[5], 0x5a);
    EXPECT_EQ(plain->rc4key[5], 0);
    EXPECT_EQ(obj->status.rc, 9u);
    EXPECT_EQ(plain->status.rc, 1u);
    EXPECT_STREQ(obj->fbuf.buf, "keep");
    // Had the pointers been swapped, obj would now use the array inside plain, which is destroyed
    // below.
    EXPECT_EQ(obj->fbuf.buf, obj->fbuf.staticbuf);
    EXPECT_EQ(plain->fbuf.buf, plain->fbuf.staticbuf);
    // The character was pushed back on plain, so it has to travel with the stream data although
    // the check buffers stay.
    EXPECT_EQ(ZBgetFileChar(obj, 0), 'q');
    ZBdestroyFileInfo(plain);
    EXPECT_EQ(ZBdestroyMolfile(mf, nullptr), 1);
}

// The exchange needs no memory of its own: short of memory it still
// succeeds (a record replaced by a rewritten file relies on it).  (In a
// child process whose heap has no room left.)
TEST_F(FileRecords, TransferSucceedsWithoutRoomOnTheHeap) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    zkit_fileinfo *a = ZBnewFileInfo(0, nullptr);
    zkit_fileinfo *b = ZBnewFileInfo(0, nullptr);
    ASSERT_TRUE(a && b);
    a->status.rc = 4;
    b->status.rc = 7;
    // Both records are made before the limit applies, as creating them needs memory. The child
    // reports by number: 0 for a full exchange, 1 for a refused one, 2 for one that left the
    // record numbers unswapped.
    const int outcome = zbtest::outcome_in_child(0, [&] {
        if (ZBtransferFileData(a, b) != 1) return 1;
        return a->status.rc == 7 && b->status.rc == 4 ? 0 : 2;
    });
    EXPECT_EQ(outcome, 0);
    ZBdestroyFileInfo(a);
    ZBdestroyFileInfo(b);
}

TEST_F(FileRecords, HistoryLineKeepsItsLayoutWithin80Characters) {
    char buf[128];
    // Filled with x so that the blanks and the terminator found below must have been written by
    // the call.
    std::memset(buf, 'x', sizeof buf);
    ASSERT_EQ(ZBgetCTXHistoryLine(buf), buf);
    const size_t n = std::strlen(buf);
    EXPECT_LE(n, 80u);
    EXPECT_GE(n, 40u);
    // program (10), two blanks, version (4), blank, "000"
    EXPECT_EQ(std::string(buf + 10, 2), "  ");
    // 10 + 2 + 4 characters come first, so the blank before "000" is at offset 16 or later. A
    // failed find returns npos, a huge number that would pass this check, which is why the next
    // line rules it out.
    EXPECT_GE(std::string(buf).find(" 000 "), 16u);
    EXPECT_NE(std::string(buf).find(" 000 "), std::string::npos);
    // the current date: month/day/year after the user name
    EXPECT_NE(std::string(buf).find('/'), std::string::npos);
    EXPECT_NE(std::string(buf).find(':'), std::string::npos);
}

TEST_F(FileRecords, RegistryResolvesNamesAliasesAndNumbers) {
    // The row is the expected index in filetab, or -1 for no match. The specs show that letter
    // case, leading blanks, '#' and '.' do not matter, that "441" is not taken for 4, and that
    // several names can lead to one row, as "gif", "bmp" and "104" do to row 11.
    struct Case {
        const char *spec;
        int row;
    } cases[] = {
        {"sdf", 4},   {"SDF", 4},   {".SDF", 4},    {"#.sdf", 4}, {"  #sdf", 4},
        {"MDL", 4},   {"mdl sd-file", 4},           {"4", 4},     {"441", -1},
        {"", -1},     {"   ", -1},  {nullptr, -1},  {"smi", 5},   {"zbs", 10},
        {"gif", 11},  {"bmp", 11},  {"104", 11},    {"wmf", 16},  {"emf", 12},
        {"svg", 15},  {"F_POSTSCRIPT", 13},         {"ps", 13},   {"nosuchformat", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZBdecodeFileFormatSpec(c.spec, 0), c.row) << (c.spec ? c.spec : "(null)");
    EXPECT_EQ(ZBdecodeFileFormatSpec("nosuchformat", 1), -1);  // no automatic load
    EXPECT_EQ(ZBgetFileFormatIndex(16), 16);
    EXPECT_EQ(ZBgetFileFormatIndex(4), 4);
    // Row 17 is the first free one, which the registration test below counts on.
    EXPECT_EQ(ZBgetFileFormatIndex(17), -1);
    EXPECT_EQ(filetab[12].type, 12);
    EXPECT_EQ(filetab[16].author.regid, 125);
    EXPECT_EQ(filetab[16].state, FILEX_LOADED);
    EXPECT_EQ(filetab[16].moduleflags & 1u, 1u);
    EXPECT_EQ(filetab[4].state, FILEX_BUILTIN);
    EXPECT_STREQ(filetab[15].suffixes[0].suffix, "svg");
    EXPECT_EQ(filetab[4].rflags, 0x800000u);
    EXPECT_EQ(filetab[10].rflags, 32u);
}

// Runs f with standard error going to a file and returns what it wrote.
template <class F>
std::string capture_stderr(F f) {
    // Empties the stream first; text still buffered from earlier would otherwise end up in the
    // captured output.
    std::fflush(stderr);
    FILE *tmp = std::tmpfile();
    const int saved = dup(2);
    dup2(fileno(tmp), 2);
    f();
    // Must come before the descriptor is put back, or what f wrote could still sit in the buffer
    // and go to the real standard error.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::rewind(tmp);
    std::string out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
    std::fclose(tmp);
    return out;
}

// Starts from ZBinitFileExtension because d is otherwise uninitialised. The texts belong to the
// caller and are not copied here, so they must live as long as the descriptor is used.
FileExtension descriptor(const char *display, const char *name) {
    FileExtension d;
    ZBinitFileExtension(&d);
    d.author.itemname = const_cast<char *>(display);
    d.name = const_cast<char *>(name);
    d.aliases = const_cast<char *>("extra,xtra");
    d.suffixes[0].suffix = const_cast<char *>("xtr");
    return d;
}

TEST_F(FileRecords, RegistrationAssignsTypesFillsAndResets) {
    FILE *trace = std::tmpfile();
    FILE *oldtrace = globcontrol.tracefp;
    globcontrol.tracefp = trace;
    ZBsetTrace(0x40);
    const FileExtension d = descriptor("Extra Format", "EXTRA");
    ASSERT_EQ(ZBloadInlineFileXModule(&d, nullptr), 1);
    // Tracing goes off and the old stream comes back before the temporary file is closed, so
    // nothing later writes to a closed stream.
    ZBsetTrace(0);
    globcontrol.tracefp = oldtrace;
    std::rewind(trace);
    char line[256] = "";
    std::string all;
    while (std::fgets(line, sizeof line, trace)) all += line;
    std::fclose(trace);
    EXPECT_NE(all.find("assigning file type 17 to Extra Format"), std::string::npos) << all;
    const int row = ZBdecodeFileFormatSpec("xtra", 0);
    ASSERT_EQ(row, 17);
    EXPECT_EQ(filetab[row].type, 17);
    EXPECT_NE(filetab[row].name, d.name);  // owned copies
    EXPECT_STREQ(filetab[row].suffixes[0].suffix, "xtr");
    EXPECT_EQ(ZBgetFileFormatIndex(17), 17);

    // Fill the table to its last row; the next registration is refused.
    int added = 0;
    while (ZBloadInlineFileXModule(&d, nullptr)) added++;
    // Row 17 is taken by the first registration, which leaves rows 18 to ZB_FILETAB_ROWS - 1, that
    // is ZB_FILETAB_ROWS - 18 of them.
    EXPECT_EQ(added, ZB_FILETAB_ROWS - 18);
    EXPECT_EQ(filetab[ZB_FILETAB_ROWS - 1].type, ZB_FILETAB_ROWS - 1);
    const std::string err = capture_stderr([&] { EXPECT_EQ(ZBloadInlineFileXModule(&d, nullptr), 0); });
    EXPECT_EQ(err, "failed to obtain slot for inline I/O extension Extra Format\n");

    // Reset: rows 11 on are free, the built-in rows are untouched.
    ZBresetAllIOModules();
    for (int i = 11; i < ZB_FILETAB_ROWS; i++) {
        EXPECT_EQ(filetab[i].author.itemname, nullptr) << i;
        EXPECT_EQ(filetab[i].state, FILEX_FREE);
        EXPECT_EQ(filetab[i].type, 0);
    }
    EXPECT_EQ(ZBdecodeFileFormatSpec("sdf", 0), 4);
    EXPECT_EQ(ZBdecodeFileFormatSpec("gif", 0), -1);
    EXPECT_STREQ(filetab[10].author.itemname, "Zorbek/Queryfile");
    EXPECT_EQ(filetab[10].state, FILEX_BUILTIN);
    // Registered again after the reset, a type-0 row takes the next number.
    ASSERT_EQ(ZBloadInlineFileXModule(&d, nullptr), 1);
    EXPECT_EQ(filetab[11].type, 11);
    // Leaves rows 11 on free for the tests below. The threaded test needs this: it looks up the
    // same alias and would count a leftover EXTRA row as an error.
    ZBresetAllIOModules();
}

// A registration whose own copies of the texts cannot be made is refused
// and leaves the row free; one that succeeds owns every text whole.  (In a
// child process whose heap runs short: the aliases are far larger than the
// room left.)
TEST_F(FileRecords, RegistrationShortOfMemoryIsRefusedAndLeavesTheRowFree) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    // About 8 MiB of aliases against the 1 MiB of room given to the child. The text is built here
    // in the parent, before the limit applies.
    static const std::string big = "short" + std::string(std::size_t{8} << 20, 'a');
    FileExtension d = descriptor("Short Format", "SHORTMEM");
    d.aliases = const_cast<char *>(big.c_str());
    // Either outcome passes if it is complete. 0 means a clean refusal or a whole copy, 1 a
    // refusal that left traces in the row, 2 a row missing or with incomplete aliases, 3 no free
    // row to begin with.
    const int outcome = zbtest::outcome_in_child(1 << 20, [&] {
        int slot = 0;
        while (slot < ZB_FILETAB_ROWS && filetab[slot].author.itemname) slot++;
        if (slot == ZB_FILETAB_ROWS) return 3;
        const int r = ZBloadInlineFileXModule(&d, nullptr);
        int row = -1;
        for (int i = 0; i < ZB_FILETAB_ROWS; i++)
            if (filetab[i].name && !std::strcmp(filetab[i].name, "SHORTMEM")) row = i;
        if (r == 0)
            return row < 0 && !filetab[slot].author.itemname && filetab[slot].state == FILEX_FREE &&
                           !(filetab[slot].moduleflags & 1u)
                       ? 0
                       : 1;
        return row >= 0 && filetab[row].aliases && filetab[row].aliases == std::string(big) ? 0 : 2;
    });
    EXPECT_EQ(outcome, 0);
}

TEST_F(FileRecords, LookupsSeeWholeRowsWhileModulesRegister) {
    const FileExtension d = descriptor("Threaded Format", "THREADED");
    std::vector<std::thread> readers;
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    for (int t = 0; t < 3; t++)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const int row = ZBdecodeFileFormatSpec("xtra", 0);
                // Before the first registration the lookup gives -1, which is fine. Once it gives
                // a row, the name must already be in place.
                if (row >= 0 && (!filetab[row].name || std::strcmp(filetab[row].name, "THREADED")))
                    bad++;
                for (int i = 0; i < ZB_FILETAB_ROWS; i++) {
                    const int r = ZBgetFileFormatIndex(i);
                    // The acquire load makes the reader see what was written before the name was
                    // published. A type number that resolves to a row without a name counts as an
                    // error.
                    if (r >= 0 && !__atomic_load_n(&filetab[r].author.itemname, __ATOMIC_ACQUIRE))
                        bad++;
                }
            }
        });
    // The results are not checked, since a full table may refuse some of the 60.
    for (int i = 0; i < 60; i++) ZBloadInlineFileXModule(&d, nullptr);
    // Must be set before the joins, because the readers loop until they see it.
    stop = true;
    for (auto &t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
