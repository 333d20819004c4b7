// Errors and trace: numbered and free-text errors through the standard and
// SOAP error functions, the error table, per-thread records and their
// transfer, the trace line format, HTTP and system error texts.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "zorbek.h"

namespace {

// Reads back everything written to a temporary stream and empties it.
std::string drain(FILE *fp) {
    fflush(fp);
    long n = ftell(fp);
    std::string s(static_cast<size_t>(n), '\0');
    rewind(fp);
    size_t got = fread(s.data(), 1, s.size(), fp);
    s.resize(got);
    rewind(fp);
    if (ftruncate(fileno(fp), 0) != 0) ADD_FAILURE() << "ftruncate";
    return s;
}

std::string last_error(int *code) {
    char buf[ZB_ERRTEXTLEN];
    *code = ZBgetLastError(0, buf, sizeof buf);
    return buf;
}

class ErrorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fp = tmpfile();
        ASSERT_NE(fp, nullptr);
        ef = ZBfileErrorFunction(fp);
        ASSERT_NE(ef, nullptr);
    }
    void TearDown() override {
        ZBfreeErrorFunction(ef);
        fclose(fp);
    }
    FILE *fp = nullptr;
    ErrorFuncP ef = nullptr;
};

TEST_F(ErrorTest, RaisingPrintsAndStoresTheError) {
    struct Case {
        std::function<void(ErrorFuncP)> raise;
        const char *printed;
        int code;
        const char *message;
    };
    const Case cases[] = {
        {[](ErrorFuncP e) { ZBerror(e, 9999); }, "502 Unrecognized error code.\n", 9999, "Unrecognized error code"},
        {[](ErrorFuncP e) { ZBerror(e, 44, "FOO"); }, "44 Property `FOO' is unknown.\n", 44, "Property `FOO' is unknown"},
        {[](ErrorFuncP e) { ZBcustomError(e, "x %d", 3); }, "x 3.\n", -1, "x 3"},
        {[](ErrorFuncP e) { ZBcustomCodeError(e, 77, "y"); }, "y.\n", 77, "y"},
        {[](ErrorFuncP) { ZBerror(nullptr, 1); }, "", 1, "Memory allocation failed - out of memory"},
        {[](ErrorFuncP e) { ZBerror(e, 2, "a.sdf", "r", "No such file"); },
         "2 Cannot open file or pipe `a.sdf' in mode `r' (error code `No such file').\n", 2,
         "Cannot open file or pipe `a.sdf' in mode `r' (error code `No such file')"},
    };
    for (const Case &c : cases) {
        c.raise(ef);
        EXPECT_EQ(drain(fp), c.printed);
        int code;
        EXPECT_EQ(last_error(&code), c.message);
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(ErrorTest, RaisingReturnsZeroAndCountsTheRow) {
    int before = ZBfindError(44)->cnt;
    EXPECT_EQ(ZBerror(ef, 44, "A"), 0);
    EXPECT_EQ(ZBerror(nullptr, 44, "B"), 0);
    EXPECT_EQ(ZBfindError(44)->cnt, before + 2);
    int unknown = ZBfindError(502)->cnt;
    ZBerror(nullptr, 12345);
    EXPECT_EQ(ZBfindError(502)->cnt, unknown + 1);
    EXPECT_EQ(ZBcustomError(ef, "c"), 0);
    EXPECT_EQ(ZBcustomCodeError(ef, 5, "c"), 0);
}

TEST(ErrorTable, HasEveryRowInOrderWithItsExactText) {
    int n = 0, prev = 0;
    std::vector<int> missing;
    uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a over "code text\n" of every row
    for (ErrorTableP r = errortable; r->code != 0; ++r, ++n) {
        EXPECT_GT(r->code, prev);
        for (int c = prev + 1; c < r->code; ++c) missing.push_back(c);
        prev = r->code;
        for (unsigned char b : std::to_string(r->code) + " " + r->txt + "\n") {
            h ^= b;
            h *= 0x100000001b3ull;
        }
    }
    EXPECT_EQ(n, 499);
    EXPECT_EQ(prev, 502);
    EXPECT_EQ(missing, (std::vector<int>{357, 362, 363}));
    EXPECT_EQ(h, 0x86273f830d3bb4bfull);
    EXPECT_STREQ(ZBfindError(270)->txt, "Illegal non-unique property value `%s' for propery %s in records %lu and %lu");
    EXPECT_STREQ(ZBfindError(308)->txt, "Syntax error in structure query, should be \"structure op cmpstructure\"");
    EXPECT_STREQ(ZBfindError(357)->txt, "Unrecognized error code");
    EXPECT_STREQ(ZBfindError(0)->txt, "Unrecognized error code");
}

TEST_F(ErrorTest, LongMessagesAreCutAndSmallBuffersTerminated) {
    std::string big(5000, 'a');
    ZBcustomError(ef, "%s", big.c_str());
    EXPECT_EQ(drain(fp), big.substr(0, ZB_ERRTEXTLEN - 1) + ".\n");
    const char *text = nullptr;
    EXPECT_EQ(ZBgetLastErrorPtr(0, &text), -1);
    EXPECT_EQ(strlen(text), static_cast<size_t>(ZB_ERRTEXTLEN - 1));

    ZBerror(nullptr, 44, big.c_str());
    char small[8];
    memset(small, 'Z', sizeof small);
    EXPECT_EQ(ZBgetLastError(0, small, 5), 44);
    EXPECT_STREQ(small, "Prop");
    EXPECT_EQ(small[5], 'Z');
    EXPECT_EQ(ZBgetLastError(0, small, 1), 44);
    EXPECT_STREQ(small, "");
}

TEST(ErrorRecords, ResetReadAndPrint) {
    ZBerror(nullptr, 44, "P");
    EXPECT_EQ(ZBhasErrorMessage(-1), 1);
    const char *text = nullptr;
    EXPECT_EQ(ZBgetLastErrorPtr(1, &text), 44);
    EXPECT_STREQ(text, "Property `P' is unknown");  // still readable after the reset
    EXPECT_EQ(ZBhasErrorMessage(-1), 0);
    char buf[32] = "junk";
    EXPECT_EQ(ZBgetLastError(0, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");

    testing::internal::CaptureStderr();
    EXPECT_EQ(ZBprintLastError(), 0);
    ZBcustomCodeError(nullptr, 3, "boom");
    EXPECT_EQ(ZBprintLastError(), 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "no error\nboom\n");

    EXPECT_EQ(ZBhasErrorMessage(ZB_NTHREADSLOTS), 0);
    EXPECT_EQ(ZBdupErrorInfo(ZB_NTHREADSLOTS), nullptr);
    EXPECT_EQ(ZBtransferErrorData(ZB_NTHREADSLOTS, -1), 0);
    EXPECT_EQ(ZBreplaceErrorInfo(-2, nullptr), 0);
}

TEST(ErrorRecords, StoreErrorFillsAGivenRecordOnly) {
    ErrorInfo info;
    ZBinitErrorInfo(&info);
    ZBerror(nullptr, 5);
    EXPECT_EQ(ZBstoreError(&info, nullptr, 16, 7L), 0);
    EXPECT_EQ(info.code, 16);
    EXPECT_EQ(info.time, 0);  // left unchanged
    EXPECT_STREQ(info.fulltxtptr, "Illegal record number (7)");
    EXPECT_EQ(info.etable, ZBfindError(16));
    int code;
    last_error(&code);
    EXPECT_EQ(code, 5);
    ZBfreeErrorInfo(&info, 0);
    EXPECT_EQ(info.fulltxtptr, nullptr);
}

// A worker's error moves into the caller's slot, by copy (transfer) and by
// hand-over of a duplicate (replace), as a waiting thread does.
TEST(ErrorRecords, WorkerErrorsReachTheCaller) {
    ZBerror(nullptr, 5);
    int mine = ZBgetCurrentThreadComputationSlot(0, 0);
    ASSERT_GE(mine, 0);
    std::promise<int> slot;
    std::promise<void> done;
    std::thread worker([&] {
        int own = ZBgetCurrentThreadComputationSlot(1, 0);
        ZBcustomCodeError(nullptr, 123, "worker %s", "failed");
        slot.set_value(own);
        done.get_future().wait();
    });
    int theirs = slot.get_future().get();
    ASSERT_GE(theirs, 0);
    EXPECT_EQ(ZBtransferErrorData(-1, theirs), 1);
    int code;
    EXPECT_EQ(last_error(&code), "worker failed");
    EXPECT_EQ(code, 123);

    ZBresetError(-1);
    ErrorInfoP dup = ZBdupErrorInfo(theirs);
    done.set_value();
    worker.join();
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(ZBreplaceErrorInfo(mine, dup), 1);
    EXPECT_EQ(dup->fulltxtptr, nullptr);
    ZBfreeErrorInfo(dup, 1);
    EXPECT_EQ(last_error(&code), "worker failed");
    EXPECT_EQ(code, 123);
}

// A thread's reset clears its own record and no other: while it holds its
// slot, after its slot was vacated from outside (its record is then its
// fallback one), and after the vacated slot went to another thread, whose
// error stays.  The reset never gives the thread a slot.
TEST(ErrorRecords, ResetClearsOnlyTheCallersRecord) {
    enum Case { OwnSlot, Vacated, TakenByAnother };
    for (Case c : {OwnSlot, Vacated, TakenByAnother}) {
        SCOPED_TRACE(c);
        std::promise<pthread_t> raised;
        std::promise<int> second_raised;
        std::promise<void> reset, second_done;
        int first_code = -99, first_slot_after = -99;
        std::string first_text = "unset";
        std::thread first([&] {
            ZBgetCurrentThreadComputationSlot(1, 0);
            ZBcustomCodeError(nullptr, 7, "first");
            raised.set_value(pthread_self());
            reset.get_future().wait();
            ZBresetError(-1);
            first_text = last_error(&first_code);
            first_slot_after = ZBgetCurrentThreadComputationSlot(0, 0);
        });
        std::thread second;
        auto start_second = [&] {
            second = std::thread([&] {
                ZBgetCurrentThreadComputationSlot(1, 0);
                ZBcustomCodeError(nullptr, 8, "second");
                second_raised.set_value(ZBgetCurrentThreadComputationSlot(0, 0));
                second_done.get_future().wait();
                int code;
                EXPECT_EQ(last_error(&code), "second");
                EXPECT_EQ(code, 8);
            });
        };
        pthread_t tid = raised.get_future().get();
        const int slot = ZBfindThreadComputationSlot(tid, 0);
        EXPECT_GE(slot, 0);
        std::future<int> second_slot = second_raised.get_future();
        int theirs = -1;
        if (c != TakenByAnother) {
            start_second();
            theirs = second_slot.get();
        }
        if (c != OwnSlot) ZBvacateThreadComputationSlot(&tid, 0);
        if (c == TakenByAnother) {
            start_second();
            theirs = second_slot.get();
        }
        EXPECT_GE(theirs, 0);
        if (c == TakenByAnother)
            EXPECT_EQ(theirs, slot);  // the lowest free slot: the vacated one
        else
            EXPECT_NE(theirs, slot);
        reset.set_value();
        first.join();
        EXPECT_EQ(first_code, 0);
        EXPECT_EQ(first_text, "");
        EXPECT_EQ(first_slot_after, c == OwnSlot ? slot : -1);
        if (theirs >= 0) {
            EXPECT_EQ(globcontrol.threadslots[theirs].errinfo.code, 8);
            EXPECT_STREQ(globcontrol.threadslots[theirs].errinfo.fulltxtptr, "second");
        }
        second_done.set_value();
        second.join();
    }
}

// One error-function record shared by eight threads: each call of the
// function sees the record of the error its own thread raised, and the
// function may raise an error of its own.
namespace {
thread_local int tl_raiser = -1;
std::atomic<int> wrong_record{0}, calls{0};
int check_own_record(ErrorFuncP ef) {
    calls++;
    const std::string want = "raised by " + std::to_string(tl_raiser);
    if (!ef->errorinfo || !ef->errorinfo->fulltxtptr || want != ef->errorinfo->fulltxtptr)
        wrong_record++;
    return 0;
}
int raise_again(ErrorFuncP ef) {
    const int depth = tl_raiser;
    tl_raiser = -1;
    if (depth >= 0) ZBerror(ef, 5);  // nested: the record of the new error
    tl_raiser = depth;
    return 0;
}
}  // namespace

TEST(ErrorFunctionRecord, SharedByThreadsEachCallSeesItsOwnError) {
    zkit_errfunc shared = {};
    shared.func = check_own_record;
    wrong_record = 0;
    calls = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            tl_raiser = t;
            for (int i = 0; i < 2000; i++) ZBcustomCodeError(&shared, 42, "raised by %d", t);
        });
    for (auto &th : threads) th.join();
    EXPECT_EQ(calls.load(), 8 * 2000);
    EXPECT_EQ(wrong_record.load(), 0);

    zkit_errfunc nested = {};
    nested.func = raise_again;
    tl_raiser = 0;
    EXPECT_EQ(ZBerror(&nested, 5), 0);
    tl_raiser = -1;
    int code;
    last_error(&code);
    EXPECT_EQ(code, 5);
}

TEST(SoapErrorFunction, WritesOneEscapedFaultAndForgetsTheClosedStream) {
    char *doc = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&doc, &len);
    ASSERT_NE(fp, nullptr);
    ErrorFuncP ef = ZBgetSoapErrorFunction(fp, 2);
    char uri[] = "urn:a&b";
    globcontrol.pgminfo.appuri = uri;
    ZBerror(ef, 44, "<x>&\"y\"");
    globcontrol.pgminfo.appuri = nullptr;
    EXPECT_EQ(ef->fp, nullptr);
    ASSERT_NE(doc, nullptr);
    std::string s(doc, len);
    free(doc);
    SCOPED_TRACE(s);
    EXPECT_EQ(s.rfind("HTTP/1.1 500 Internal Server Error\r\nCharset: utf-8\r\nContent-type: text/xml\r\n\r\n"
                      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"",
                      0),
              0u);
    EXPECT_NE(s.find("\t\t<SOAP-ENV:faultcode>44</SOAP-ENV:faultcode>\r\n"), std::string::npos);
    EXPECT_NE(s.find("\t\t<SOAP-ENV:faultstring>Property `&lt;x&gt;&amp;&quot;y&quot;&apos; is unknown"
                     "</SOAP-ENV:faultstring>\r\n"),
              std::string::npos);
    EXPECT_NE(s.find("<SOAP-ENV:faultfactor>urn:a&amp;b</SOAP-ENV:faultfactor>"), std::string::npos);
    EXPECT_EQ(s.substr(s.size() - 22), "</SOAP-ENV:Envelope>\r\n");
    // The next error finds no stream and writes nothing.
    ZBerror(ef, 1);
    int code;
    last_error(&code);
    EXPECT_EQ(code, 1);
    ZBfreeErrorFunction(ef);
}

TEST(HttpAndSystemTexts, KnownAndUnknownCodes) {
    const std::pair<int, const char *> cases[] = {
        {451, "Unavailable for legal reasons"}, {495, "Cert error"},   {418, "I'm a teapot"},
        {999, "unknown HTTP protocol error"},   {200, "OK"},           {444, "No respone"},
        {599, "Network connect timeout error"}, {100, "Continue"},     {0, "unknown HTTP protocol error"},
    };
    for (auto &[code, text] : cases) EXPECT_STREQ(ZBhttpError(code), text) << code;

    char buf[64];
    char *msg = ZBgetErrnoMsg(ENOENT, buf, sizeof buf);
    EXPECT_STREQ(msg, "No such file or directory");
    EXPECT_STREQ(buf, "No such file or directory");
    char tiny[4];
    ZBgetErrnoMsg(ENOENT, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "No ");
}

class TraceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fp = tmpfile();
        ASSERT_NE(fp, nullptr);
        globcontrol.tracefp = fp;
    }
    void TearDown() override {
        globcontrol.tracefp = nullptr;
        globcontrol.tracemask = 0;
        fclose(fp);
    }
    FILE *fp = nullptr;
};

TEST_F(TraceTest, LineFormatAndAreaSelection) {
    globcontrol.starttime = time(nullptr) - 7;
    globcontrol.tracemask = 4;
    ZBtrace(4, 0, "text");
    std::string line = drain(fp);
    EXPECT_TRUE(line == "[  INIT]@7: text.\n" || line == "[  INIT]@8: text.\n") << line;
    globcontrol.tracemask = 2;
    ZBtrace(4, 0, "text");
    EXPECT_EQ(drain(fp), "");

    struct Case {
        uint64_t mask;
        uint32_t lo, hi;
        const char *fmt;
        const char *line;
    };
    const Case cases[] = {
        {4, 4, 0, "done!", "[  INIT]@0: done!\n"},
        {4, 4, 0, "f(%d)", "[  INIT]@0: f(3)\n"},
        {4, 4, 0, "ends in blank ", "[  INIT]@0: ends in blank .\n"},
        {uint64_t{1} << 32, 0, 1, "slot", "[THREADS]@0: slot.\n"},
        {uint64_t{1} << 36, 0, 0x10, "swap", "[  SWAP]@0: swap.\n"},
        {0x4000000, 0x4000000, 0, "t", "[  TIME]@0: t.\n"},
        {0x80000000, 0x80000000, 0, "r", "[REACTION]@0: r.\n"},
        {0x1001, 0x1003, 0, "two", "[RPC|RING]@0: two.\n"},
        {0x200, 0x200, 0, "d", "[DELETE]@0: d.\n"},
        {~uint64_t{0}, 0, 1, "hi", "[THREADS]@0: hi.\n"},
        {0xffffffff, 0, 1, "needs bit 32", ""},
        {uint64_t{1} << 32, 0xffffffff, 0, "low word only", ""},
    };
    for (const Case &c : cases) {
        globcontrol.starttime = time(nullptr);
        globcontrol.tracemask = c.mask;
        ZBtrace(c.lo, c.hi, c.fmt, 3);
        std::string got = drain(fp);
        // A second may pass between setting the start time and the line.
        if (got.find("@1:") != std::string::npos) got.replace(got.find("@1:"), 3, "@0:");
        EXPECT_EQ(got, c.line) << c.fmt;
    }
}

TEST_F(TraceTest, ManyAreasAtOnceStayWithinTheNameBuffer) {
    globcontrol.tracemask = ~uint64_t{0};
    ZBtrace(0xffffffff, 0xffffffff, "all");
    std::string line = drain(fp);
    ASSERT_EQ(line.rfind("[RPC|PCALC|INIT|", 0), 0u);
    size_t close = line.find("]@");
    ASSERT_NE(close, std::string::npos);
    EXPECT_LT(close - 1, 64u);
    EXPECT_NE(line.find(": all.\n"), std::string::npos);
}

TEST_F(TraceTest, UnsetStreamBecomesStandardError) {
    globcontrol.tracefp = nullptr;
    globcontrol.tracemask = 4;
    testing::internal::CaptureStderr();
    ZBtrace(4, 0, "to stderr");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(globcontrol.tracefp, stderr);
    EXPECT_NE(err.find("to stderr."), std::string::npos);
    globcontrol.tracefp = fp;
}

TEST(ErrorBuffers, FreedForEverySlot) {
    ZBerror(nullptr, 1);
    int slot = ZBgetCurrentThreadComputationSlot(0, 0);
    ASSERT_GE(slot, 0);
    ASSERT_NE(globcontrol.threadslots[slot].errinfo.fulltxtptr, nullptr);
    ZBfreeErrorMessageBuffers();
    EXPECT_EQ(globcontrol.threadslots[slot].errinfo.fulltxtptr, nullptr);
    ZBerror(nullptr, 1);  // buffers come back on the next error
    int code;
    EXPECT_EQ(last_error(&code), "Memory allocation failed - out of memory");
}

// Another thread's shutdown, which frees the records' texts, leaves the
// texts of a slot that a thread owns alone: that thread still reads its last
// error whole, the text it was lent before is still readable, and it raises
// its next error there; the texts of a slot that nobody owns are freed as
// before.
TEST(ErrorBuffers, TheTextsOfASlotAnotherThreadOwnsStayItsOwn) {
    const std::string opened = "Cannot open file or pipe `a.dat' in mode `r' (error code `none')";
    std::promise<void> raised, freed;
    std::string lent_after = "unset", read_after = "unset", next_after = "unset";
    int code_after = -99, next_code = -99;
    std::thread owner([&] {
        ZBerror(nullptr, 2, "a.dat", "r", "none");
        const char *lent = nullptr;
        ZBgetLastErrorPtr(0, &lent);
        raised.set_value();
        freed.get_future().wait();
        lent_after = lent ? lent : "(none)";
        read_after = last_error(&code_after);
        ZBerror(nullptr, 1);
        next_after = last_error(&next_code);
    });
    raised.get_future().wait();
    int vacant = -1;
    for (int i = ZB_NTHREADSLOTS; i-- > 0 && vacant < 0;)
        if (globcontrol.threadslots[i].tid == 0) vacant = i;
    if (vacant >= 0) ZBstoreError(&globcontrol.threadslots[vacant].errinfo, nullptr, 1);
    ZBfreeErrorMessageBuffers();
    freed.set_value();
    owner.join();
    ASSERT_GE(vacant, 0);
    EXPECT_EQ(globcontrol.threadslots[vacant].errinfo.fulltxtptr, nullptr);
    EXPECT_EQ(lent_after, opened);
    EXPECT_EQ(read_after, opened);
    EXPECT_EQ(code_after, 2);
    EXPECT_EQ(next_after, "Memory allocation failed - out of memory");
    EXPECT_EQ(next_code, 1);
}

// A start-up's reset of the records leaves the record of a slot another
// thread owns to that thread (its lent text, copy and code stay), and
// resets a slot no thread owns.
TEST(ErrorBuffers, AStartUpsResetLeavesTheRecordOfASlotAnotherThreadOwns) {
    const std::string opened = "Cannot open file or pipe `a.dat' in mode `r' (error code `none')";
    std::promise<void> raised, reset;
    std::string lent_after = "unset", read_after = "unset";
    int code_after = -99;
    std::thread owner([&] {
        ZBerror(nullptr, 2, "a.dat", "r", "none");
        const char *lent = nullptr;
        ZBgetLastErrorPtr(0, &lent);
        raised.set_value();
        reset.get_future().wait();
        lent_after = lent ? lent : "(none)";
        read_after = last_error(&code_after);
    });
    raised.get_future().wait();
    int vacant = -1;
    for (int i = ZB_NTHREADSLOTS; i-- > 0 && vacant < 0;)
        if (globcontrol.threadslots[i].tid == 0) vacant = i;
    if (vacant >= 0) ZBstoreError(&globcontrol.threadslots[vacant].errinfo, nullptr, 1);
    ZBinitErrors();
    reset.set_value();
    owner.join();
    ASSERT_GE(vacant, 0);
    EXPECT_EQ(globcontrol.threadslots[vacant].errinfo.fulltxtptr, nullptr);
    EXPECT_EQ(globcontrol.threadslots[vacant].errinfo.code, 0);
    EXPECT_EQ(lent_after, opened);
    EXPECT_EQ(read_after, opened);
    EXPECT_EQ(code_after, 2);
}

// Threads reading their last errors over and over (copied, and lent) while
// another thread frees the records' texts again and again, as shutdowns do,
// or resets the records, as start-ups do: each reads its own error whole
// every time.
TEST(ErrorBuffers, ThreadsReadTheirErrorsWhileAnotherFreesOrResetsTheRecords) {
    const std::pair<const char *, void (*)()> resets[] = {
        {"free", [] { ZBfreeErrorMessageBuffers(); }},
        {"reset", [] { ZBinitErrors(); }},
    };
    for (const auto &[name, reset] : resets) {
        constexpr int kThreads = 4, kReads = 2000;
        std::atomic<int> running{kThreads}, bad{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < kThreads; t++)
            readers.emplace_back([&, t] {
                const std::string mine = "reader " + std::to_string(t);
                ZBgetCurrentThreadComputationSlot(1, 0);
                ZBcustomCodeError(nullptr, 100 + t, "%s", mine.c_str());
                for (int i = 0; i < kReads; i++) {
                    char buf[64];
                    const char *lent = nullptr;
                    if (ZBgetLastError(0, buf, sizeof buf) != 100 + t || mine != buf) bad.fetch_add(1);
                    if (ZBgetLastErrorPtr(0, &lent) != 100 + t || !lent || mine != lent) bad.fetch_add(1);
                }
                running.fetch_sub(1);
            });
        while (running.load() > 0) reset();
        for (std::thread &r : readers) r.join();
        EXPECT_EQ(bad.load(), 0) << name;
    }
}

// A host's error function written in C++ that throws (short of memory for
// its own record of the line, say) is called from inside the library: the
// exception ends there, the error is recorded all the same, and the lock of
// the error functions is given back, so that the next error is reported.
// (in a child process: a lock left held would stop the next error for good)
int throwing_function(ErrorFuncP) { throw std::bad_alloc(); }

TEST(ErrorFunction, AnExceptionOfTheHostsFunctionStaysInside) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(30);
        FILE *fp = tmpfile();
        ErrorFuncP ef = fp ? ZBfileErrorFunction(fp) : nullptr;
        if (!ef) _exit(10);
        ErrorFuncP thrower = ZBfileErrorFunction(fp);
        if (!thrower) _exit(10);
        thrower->func = throwing_function;
        int status = 0;
        try {
            ZBerror(thrower, 44, "FOO");
            if (ZBgetLastError(0, nullptr, 0) != 44) status = 2;
            ZBerror(ef, 44, "BAR");  // (the lock is free again)
            if (ZBgetLastError(0, nullptr, 0) != 44 || drain(fp) != "44 Property `BAR' is unknown.\n") status = 3;
        } catch (...) {
            status = 1;
        }
        _exit(status);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    EXPECT_EQ(WEXITSTATUS(st), 0) << "1: the exception left ZBerror, 2: no code, 3: the next error not reported";
}

}  // namespace
