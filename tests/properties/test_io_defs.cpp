// Definition files and built-in text definitions: recognising a file,
// reading and linking its records all-or-nothing, replacing, locking and
// instances, the keyword writer's header, and built-in texts bound to
// their compute functions.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zb_child.h"
#include "zb_heapuse.h"
#include "zb_objfree.h"
#include "zb_propslots.h"

namespace {

int last_error(std::string *text = nullptr) {
    char buf[512];
    int code = ZBgetLastError(1, buf, sizeof buf);
    if (text) *text = buf;
    return code;
}

PropDefinitionP lookup(const char *n) { return ZBgetPropDefinition(ZBPROP(n), 2); }

int calls = 0;
int count_calls(PropAccessP) {
    calls++;
    return 1;
}

FILE *text_file(const std::string &text) {
    FILE *fp = tmpfile();
    fputs(text.c_str(), fp);
    rewind(fp);
    return fp;
}

const char *kHeader = "# ZORBEK Property Definition by tester 12/27/2026 10:00 host\n";

class DefFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7); }
    void SetUp() override { last_error(); }
    std::string fresh(const char *prefix) {
        static int n = 0;
        return std::string(prefix) + "_IOT" + std::to_string(++n);
    }
    int read_text(const std::string &text, int asinstance = 0, PropDefinitionP *first = nullptr) {
        FILE *fp = text_file(text);
        int n = ZBreadPropDefinitionFile(fp, "test.prop", asinstance, nullptr, first);
        fclose(fp);
        return n;
    }
};

// The whole of a file, from its start.
std::string read_all(FILE *fp) {
    rewind(fp);
    std::string out;
    int c;
    while ((c = fgetc(fp)) != EOF) out.push_back(static_cast<char>(c));
    return out;
}

// The definition written as XML (the text in *xml) and read back from it
// under the file name given: the definition read, NULL when either failed.
PropDefinitionP xml_round_trip(PropDefinitionP d, std::string *xml, const char *name = "test.xml") {
    FILE *fp = tmpfile();
    if (!fp) return nullptr;
    PropDefinitionP back = nullptr;
    if (ZBwriteXMLPropertyDefinition(d, fp, 0) == 1) {
        *xml = read_all(fp);
        rewind(fp);
        if (ZBreadPropDefinitionFile(fp, name, 0, nullptr, &back) != 1) back = nullptr;
    }
    fclose(fp);
    return back;
}

TEST_F(DefFiles, TwoRecordsLinkUnderNewCodes) {
    std::string a = fresh("A"), b = fresh("M");
    uint32_t top = globcontrol.propdb.maxcode;
    PropDefinitionP first = nullptr;
    EXPECT_EQ(read_text(std::string(kHeader) + "NAME " + a + "\nVALTYPE P_INT\nATTACHMENT atom\n-----\n" +
                            "NAME " + b + "\nVALTYPE P_DOUBLE\nATTACHMENT mol\n",
                        0, &first),
              2);
    PropDefinitionP da = lookup(a.c_str()), db = lookup(b.c_str());
    ASSERT_NE(da, nullptr);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(first, da);
    EXPECT_EQ(da->pid, top + 1);
    EXPECT_EQ(db->pid, top + 2);
    EXPECT_EQ(da->pvtype, P_INT);
    EXPECT_EQ(db->pobjclass, P_MOL);
    EXPECT_STREQ(da->file, "test.prop");
    EXPECT_EQ(da->pstatus & (PS_VIAREFERENCE | PS_BUILTIN), 0u);
}

// Blank and comment lines alone make no record: a file with such lines
// between or after its records links the records it holds and no other
// (before, each such stretch linked a definition of the default name
// U_UNDEFINED that the file never wrote, and was counted).
TEST_F(DefFiles, EmptyStretchesAreNoRecords) {
    const std::string a = fresh("A"), b = fresh("A");
    const std::string undefined = fresh("A");
    for (const std::string &text : {std::string(kHeader) + "\n# before\n\nNAME " + a + "\nUNIT m\n",
                                    std::string(kHeader) + "NAME " + a + "\nUNIT m\n\n\n\n",
                                    std::string(kHeader) + "NAME " + a + "\n\n# between\n\n-----\nNAME " + b + "\n"}) {
        // (a record of the default name, replaced by any the read makes up)
        ASSERT_EQ(read_text(std::string(kHeader) + "NAME U_UNDEFINED\nUNIT " + undefined + "\n"), 1);
        const bool two = text.find(b) != std::string::npos;
        PropDefinitionP first = nullptr;
        EXPECT_EQ(read_text(text, 0, &first), two ? 2 : 1) << text;
        EXPECT_EQ(first, lookup(a.c_str())) << text;
        PropDefinitionP u = lookup("U_UNDEFINED");
        ASSERT_NE(u, nullptr);
        EXPECT_STREQ(u->punit, undefined.c_str()) << text;
    }
}

TEST_F(DefFiles, NoDefinitionFile) {
    std::string a = fresh("A");
    EXPECT_EQ(read_text("NAME " + a + "\nVALTYPE P_INT\n"), 0);
    std::string msg;
    EXPECT_EQ(last_error(&msg), 109);
    EXPECT_EQ(msg, "File is no property definition file");
    EXPECT_EQ(lookup(a.c_str()), nullptr);
    EXPECT_EQ(ZBreadPropDefinitionFile(nullptr, "/nonexistent/dir/x.prop", 0, nullptr, nullptr), 0);
    EXPECT_EQ(last_error(), 2);
}

TEST_F(DefFiles, ABadRecordLinksNothing) {
    std::string a = fresh("A"), b = fresh("A");
    EXPECT_EQ(read_text(std::string(kHeader) + "NAME " + a + "\n-----\nNAME " + b + "\nFLAGS nosuchflag\n"), -1);
    std::string msg;
    EXPECT_EQ(last_error(&msg), 184);
    EXPECT_NE(msg.find("line 5"), std::string::npos) << msg;
    EXPECT_EQ(lookup(a.c_str()), nullptr);
    EXPECT_EQ(lookup(b.c_str()), nullptr);
}

// A record read again into a caller's existing definition, by a thread
// that holds the definition's read lock without per-thread data while all
// 25 per-thread data slots are taken by other threads: the derived data
// the read ends with need the write lock, which is refused, so each reader
// (a record from a file, an XML record from a file, a keyword blob, an XML
// blob) fails with error 451 and leaves the definition as it was (the old
// library returned the record as read, its description text the new one
// and its derived data the old; the XML record from a file did so until
// it was mended too).
TEST_F(DefFiles, ReadingIntoARecordWhoseWriteLockIsRefusedFailsWith451) {
    const std::string n = fresh("E");
    PropDefinitionP d = ZBcreatePropDefinition(ZBPROP(n.c_str()), 1, 1, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->pstatus & PS_OWNED);
    d->pdescription = strdup("kept");
    SlotHolders held(d);
    const std::string keyword = "NAME " + n + "\nVALTYPE P_STRING\nATTACHMENT ens\nDESCRIPTION reread\n";
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<property name=\"" + n +
                            "\" objclass=\"ens\" datatype=\"P_STRING\">\n\t<description>reread</description>\n</property>\n";
    enum class From { kFile, kXMLFile, kKeywordBlob, kXMLBlob };
    struct Result {
        PropDefinitionP got;
        int code;
        std::string description;
    };
    std::vector<Result> results;
    int outer = -2;
    std::thread t([&] {
        // (a computation slot of its own: its errors are recorded without
        // the global mutex, which is not taken inside a definition's lock)
        ZBregisterLibraryThread();
        outer = ZBlockPropertyMutex(d, 0);
        for (From from : {From::kFile, From::kXMLFile, From::kKeywordBlob, From::kXMLBlob}) {
            last_error();
            PropDefinitionP got = nullptr;
            if (from == From::kFile) {
                FILE *fp = text_file(keyword);
                got = ZBreadPropDefinitionRecord(fp, "reread.prop", d, nullptr, nullptr);
                fclose(fp);
            } else if (from == From::kXMLFile) {
                FILE *fp = text_file(xml);
                got = ZBreadXMLPropDefinitionRecord(fp, "reread.xml", d, nullptr, nullptr);
                fclose(fp);
            } else {
                const std::string &text = from == From::kXMLBlob ? xml : keyword;
                got = ZBparsePropDefinitionBlob(text.c_str(), -1, 1, nullptr, d, nullptr, nullptr);
            }
            const int code = last_error();
            results.push_back({got, code, d->pdescription ? d->pdescription : "(null)"});
        }
        ZBunlockPropertyMutex(d, outer);
        ZBunregisterLibraryThread();
    });
    t.join();
    held.let_go();
    EXPECT_EQ(outer, 1);
    ASSERT_EQ(results.size(), 4u);
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].got, nullptr) << i;
        EXPECT_EQ(results[i].code, 451) << i;
        EXPECT_EQ(results[i].description, "kept") << i;
    }
    // Without the crowd the same reads go through.
    EXPECT_EQ(ZBparsePropDefinitionBlob(keyword.c_str(), -1, 1, nullptr, d, nullptr, nullptr), d);
    EXPECT_STREQ(d->pdescription, "reread");
    ZBdeletePropDefinition(d, nullptr);
}

// Three threads reading a definition under its read lock until stopped:
// each read copies what take() gives under the lock, and counts as torn
// when whole() refuses the copy.
class LockedReaders {
public:
    template <class Take, class Whole>
    LockedReaders(PropDefinitionP d, Take take, Whole whole) {
        for (int i = 0; i < 3; ++i)
            threads_.emplace_back([this, d, take, whole] {
                while (!stop_.load()) {
                    const int tok = ZBlockPropertyMutex(d, 0);
                    const auto got = take();
                    ZBunlockPropertyMutex(d, tok);
                    seen.fetch_add(1);
                    if (!whole(got)) torn.fetch_add(1);
                }
            });
    }
    ~LockedReaders() { stop(); }
    void stop() {
        stop_ = true;
        for (auto &t : threads_)
            if (t.joinable()) t.join();
    }
    std::atomic<long> seen{0}, torn{0};

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// A record read again and again into a linked definition, by each reader
// (a record from a file, an XML record from a file, a keyword blob, an XML
// blob), while other threads read its texts under its read lock: they find
// the description and unit of one text or the other, never of both or
// half replaced.
TEST_F(DefFiles, TextsReadUnderTheReadLockWhileARecordIsReadIntoItAreWhole) {
    const std::string n = fresh("E");
    const std::string first = std::string(kHeader) + "NAME " + n + "\nVALTYPE P_STRING\nATTACHMENT ens\n";
    ASSERT_EQ(read_text(first), 1);
    PropDefinitionP d = lookup(n.c_str());
    ASSERT_NE(d, nullptr);
    const std::string desc[2] = {"the first description, long enough to be no small text",
                                 "the second description, as long as the first one is"};
    const std::string unit[2] = {"first unit of a good length", "second unit of a like length"};
    auto keyword = [&](int k) {
        return "NAME " + n + "\nVALTYPE P_STRING\nATTACHMENT ens\nDESCRIPTION \"" + desc[k] + "\"\nUNIT \"" +
               unit[k] + "\"\n";
    };
    auto xml = [&](int k) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<property name=\"" + n +
               "\" objclass=\"ens\" datatype=\"P_STRING\">\n\t<description>" + desc[k] + "</description>\n\t<unit>" +
               unit[k] + "</unit>\n</property>\n";
    };
    enum class From { kFile, kXMLFile, kKeywordBlob, kXMLBlob };
    for (From from : {From::kFile, From::kXMLFile, From::kKeywordBlob, From::kXMLBlob}) {
        SCOPED_TRACE(static_cast<int>(from));
        LockedReaders readers(
            d,
            [d] {
                return std::make_pair(std::string(d->pdescription ? d->pdescription : "(null)"),
                                      std::string(d->punit ? d->punit : "(null)"));
            },
            [&](const std::pair<std::string, std::string> &got) {
                const std::string &dd = got.first, &uu = got.second;
                return (dd == desc[0] && uu == unit[0]) || (dd == desc[1] && uu == unit[1]) ||
                       (dd == "(null)" && uu == "(null)");
            });
        int failed = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        for (int k = 0; std::chrono::steady_clock::now() < until; k ^= 1) {
            PropDefinitionP got = nullptr;
            if (from == From::kFile || from == From::kXMLFile) {
                FILE *fp = text_file(from == From::kFile ? keyword(k) : xml(k));
                got = from == From::kFile ? ZBreadPropDefinitionRecord(fp, "again.prop", d, nullptr, nullptr)
                                          : ZBreadXMLPropDefinitionRecord(fp, "again.xml", d, nullptr, nullptr);
                fclose(fp);
            } else {
                const std::string text = from == From::kKeywordBlob ? keyword(k) : xml(k);
                got = ZBparsePropDefinitionBlob(text.c_str(), -1, 1, nullptr, d, nullptr, nullptr);
            }
            if (got != d) failed++;
        }
        readers.stop();
        EXPECT_EQ(failed, 0);
        EXPECT_GT(readers.seen.load(), 0);
        EXPECT_EQ(readers.torn.load(), 0);
        EXPECT_EQ(lookup(n.c_str()), d);
    }
    ZBdeletePropDefinition(d, nullptr);
}

// An XML record with parameters read again and again into a caller's
// definition while other threads read its parameter text under its read
// lock: the text they read is whole, the old or the new.  Before, the
// legacy parameter text was made again on the definition itself after the
// read had been moved in, without its lock, freeing the text under readers.
TEST_F(DefFiles, ParametersReadUnderTheReadLockWhileAnXMLRecordIsReadIntoItAreWhole) {
    const std::string n = fresh("A");
    const std::string nl = "NAME " + n;
    const char *lines[] = {nl.c_str(), "VALTYPE P_INT", "ATTACHMENT atom",
                           "PARAMETERS \"depth 3 mode fast\"", nullptr};
    PropDefinitionP d = ZBreadPropDefinitionStrings(lines, &globcontrol.propdb, nullptr, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->nparams, 2);
    FILE *out = tmpfile();
    ASSERT_EQ(ZBwriteXMLPropertyDefinition(d, out, 0), 1);
    const std::string xml = read_all(out);
    fclose(out);
    // (from a file, and from a text)
    for (const bool blob : {false, true}) {
        SCOPED_TRACE(blob ? "text" : "file");
        auto read_into = [&] {
            if (blob) return ZBparsePropDefinitionBlob(xml.c_str(), -1, 1, nullptr, d, nullptr, nullptr);
            FILE *fp = text_file(xml);
            PropDefinitionP got = ZBreadXMLPropDefinitionRecord(fp, "again.xml", d, nullptr, nullptr);
            fclose(fp);
            return got;
        };
        ASSERT_EQ(read_into(), d);
        ASSERT_NE(d->parameters, nullptr);
        const std::string want = d->parameters;
        LockedReaders readers(
            d, [d] { return std::string(d->parameters ? d->parameters : "(null)"); },
            [&](const std::string &got) { return got == want; });
        int failed = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until || readers.seen.load() < 1000)
            if (read_into() != d) failed++;
        readers.stop();
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(readers.torn.load(), 0) << "in " << readers.seen.load() << " reads";
    }
    ZBdeletePropDefinition(d, nullptr);
}

// A property redefined again and again while library threads are
// registered, each replaced definition still referenced when it is
// replaced: the replaced ones are freed once the last registered thread
// leaves.  Before, a definition whose last reference went while threads
// were registered was never freed (about 35 KB a redefinition).
TEST_F(DefFiles, DefinitionsReplacedBesideRegisteredThreadsAreFreedAfterThem) {
    if (!heap_is_counted()) GTEST_SKIP() << "the sanitizer's allocator keeps its own books (its leak checker sees this)";
    const std::string n = fresh("E");
    const std::string text = std::string(kHeader) + "NAME " + n + "\nVALTYPE P_STRING\nATTACHMENT ens\n";
    auto redefine_referenced = [&] {
        PropDefinitionP old = lookup(n.c_str());
        ZBincrPropRefcount(old);
        const int r = read_text(text);
        ZBdecrPropRefcount(old);
        return r;
    };
    ASSERT_EQ(read_text(text), 1);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(redefine_referenced(), 1);
    // (another registered thread, idle meanwhile, and this one)
    std::atomic<bool> leave{false}, in{false};
    std::thread other([&] {
        ZBregisterLibraryThread();
        in = true;
        while (!leave.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ZBunregisterLibraryThread();
    });
    while (!in.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(ZBregisterLibraryThread(), 0);
    const size_t before = heap_in_use();
    constexpr int kRounds = 200;
    int redefined = 0;
    for (int i = 0; i < kRounds; ++i) redefined += redefine_referenced();
    ZBunregisterLibraryThread();
    leave = true;
    other.join();
    EXPECT_EQ(redefined, kRounds);
    const size_t after = heap_in_use();
    EXPECT_LT(after, before + 64 * 1024) << "grew by " << (after - before) / kRounds << " bytes a redefinition";
    ZBdeletePropDefinition(lookup(n.c_str()), nullptr);
}

TEST_F(DefFiles, RedefiningKeepsTheCodeUnlessLocked) {
    PropDefinitionP smiles = lookup("E_SMILES");
    ASSERT_NE(smiles, nullptr);
    ASSERT_EQ(smiles->pid, 190u);
    std::string text = std::string(kHeader) + "NAME E_SMILES\nVALTYPE P_STRING\nATTACHMENT ens\nDESCRIPTION redefined\n";
    EXPECT_EQ(read_text(text), 1);
    PropDefinitionP now = lookup("E_SMILES");
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->pid, 190u);
    EXPECT_STREQ(now->pdescription, "redefined");
    EXPECT_EQ(ZBgetPropDefinitionFromID(190, 2), now);
    now->pflags |= LOCKED;
    EXPECT_EQ(read_text(text + "UNIT x\n"), -1);
    std::string msg;
    EXPECT_EQ(last_error(&msg), 497);
    EXPECT_EQ(msg, "Property E_SMILES is locked, cannot be redefined by new record");
    EXPECT_EQ(lookup("E_SMILES"), now);
    EXPECT_EQ(now->punit, nullptr);
    now->pflags &= ~LOCKED;
}

// A file that defines one name twice: the later record replaces the
// earlier one, which the read counts no more and does not hand back (before,
// the count was 3 and the first definition given was the replaced record,
// deleted by then).
TEST_F(DefFiles, ANameDefinedTwiceInOneFileCountsOnce) {
    const std::string a = fresh("A"), b = fresh("A");
    PropDefinitionP first = nullptr;
    EXPECT_EQ(read_text(std::string(kHeader) + "NAME " + a + "\nUNIT one\n-----\nNAME " + b + "\n-----\nNAME " + a +
                            "\nUNIT two\n",
                        0, &first),
              2);
    PropDefinitionP d = lookup(a.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->punit, "two");
    EXPECT_EQ(first, d);
    ASSERT_NE(lookup(b.c_str()), nullptr);
}

// A name longer than its significant characters is cut to them, as a
// lookup cuts the name it is asked for: the definition is found by its name
// and a file read again replaces it (before, each read linked one more
// definition that no lookup found), in either form.
TEST_F(DefFiles, ANameLongerThanItsSignificantPartIsCutToIt) {
    for (bool xml : {false, true}) {
        const std::string full = fresh(xml ? "M" : "A") + std::string(200, 'Q');
        const std::string cut = full.substr(0, ZB_MAXPROPNAME - 1);
        const std::string text = xml ? "<?xml version=\"1.0\" ?>\n<property name=\"" + full + "\"><unit>m</unit></property>\n"
                                     : std::string(kHeader) + "NAME " + full + "\nUNIT m\n";
        PropDefinitionP first = nullptr, second = nullptr;
        ASSERT_EQ(read_text(text, 0, &first), 1);
        ASSERT_NE(first, nullptr);
        const PropCode code = first->pid;  // (the record is replaced next)
        ASSERT_EQ(read_text(text, 0, &second), 1);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(lookup(full.c_str()), second) << xml;
        EXPECT_EQ(lookup(cut.c_str()), second) << xml;
        EXPECT_EQ(second->pid, code) << xml;
        EXPECT_STREQ(second->author.itemname, cut.c_str());
        int linked = 0;
        for (PropDefinitionP p = globcontrol.propdb.first; p; p = p->next)
            linked += p->pvalid && p->author.itemname && !std::strncmp(p->author.itemname, cut.c_str(), cut.size());
        EXPECT_EQ(linked, 1) << xml;
    }
}

TEST_F(DefFiles, InstancesStayOutOfTheCodeArray) {
    std::string a = fresh("A");
    ASSERT_EQ(read_text(std::string(kHeader) + "NAME " + a + "\nUNIT one\n"), 1);
    PropDefinitionP primary = lookup(a.c_str());
    ASSERT_NE(primary, nullptr);
    PropDefinitionP second = nullptr;
    ASSERT_EQ(read_text(std::string(kHeader) + "NAME " + a + "\nUNIT two\n", 1, &second), 1);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, primary);
    EXPECT_EQ(second->pid, primary->pid);
    EXPECT_EQ(second->instance, 2);
    EXPECT_EQ(ZBgetPropDefinitionFromID(primary->pid, 2), primary);
    EXPECT_EQ(ZBgetHighestPropDefinitionInstance(a.c_str()), 2);
}

// Hundreds of definitions waiting for their dependencies (later records
// of the file, records of a later file, names that never come, a name
// asked for before it is made): every list ends as a parse of it now would
// leave it (the waiting definitions found their dependencies cached as
// unknown and stayed waiting).
TEST_F(DefFiles, WaitingDefinitionsResolveAsTheirDependenciesArrive) {
    const std::string p = fresh("E") + "_";
    auto depends = [&](int i) {
        std::string d = "E_SMILES";
        if (i % 2 == 0) d += " " + p + "A" + std::to_string((i + 1) % 300);  // (the last one: the first)
        if (i % 3 == 0) d += " " + p + "B" + std::to_string(i % 7);
        if (i % 50 == 0) d += " " + p + "NEVER";
        return d;
    };
    std::string text = kHeader;
    for (int i = 0; i < 300; ++i)
        text += "NAME " + p + "A" + std::to_string(i) + "\nDEPENDS \"" + depends(i) + "\"\n-----\n";
    ASSERT_EQ(read_text(text), 300);
    auto check = [&](int arrived) {
        for (int i = 0; i < 300; ++i) {
            PropDefinitionP d = lookup((p + "A" + std::to_string(i)).c_str());
            ASSERT_NE(d, nullptr);
            std::vector<PropCode> want;
            bool all = true;
            std::string list = depends(i), w;
            for (size_t at = 0; at <= list.size(); ++at) {
                if (at < list.size() && list[at] != ' ') {
                    w += list[at];
                    continue;
                }
                PropDefinitionP dep = w.find("B") == p.size() && arrived ? lookup(w.c_str())
                                      : w.find("B") == p.size()        ? nullptr
                                                                      : lookup(w.c_str());
                if (dep)
                    want.push_back(dep->pid);
                else
                    all = false;
                w.clear();
            }
            EXPECT_EQ(std::vector<PropCode>(d->depend_props, d->depend_props + d->ndep), want) << i;
            EXPECT_EQ((d->pstatus & PS_DEPUNRESOLVED) == 0, all) << i;
        }
    };
    check(0);
    text = kHeader;
    for (int i = 0; i < 7; ++i) text += "NAME " + p + "B" + std::to_string(i) + "\n-----\n";
    ASSERT_EQ(read_text(text), 7);
    check(1);
    // A name asked for (and so cached as unknown) before it is made.
    const std::string c = p + "C";
    ASSERT_EQ(read_text(std::string(kHeader) + "NAME " + p + "W\nDEPENDS \"" + c + "\"\n"), 1);
    EXPECT_EQ(ZBgetPropDefinition(ZBPROP(c.c_str()), 1), nullptr);
    PropDefinitionP made = ZBcreatePropDefinition(ZBPROP(c.c_str()), 0, 1, nullptr);
    ASSERT_NE(made, nullptr);
    PropDefinitionP w = lookup((p + "W").c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->ndep, 1);
    EXPECT_EQ(w->depend_props[0], made->pid);
    EXPECT_EQ(w->pstatus & PS_DEPUNRESOLVED, 0u);
    check(1);
}

TEST_F(DefFiles, WriterHeaderAndSeparator) {
    std::string a = fresh("A"), b = fresh("A");
    ASSERT_EQ(read_text(std::string(kHeader) + "NAME " + a + "\nUNIT u\n-----\nNAME " + b + "\n"), 2);
    PropDefinitionP da = lookup(a.c_str()), db = lookup(b.c_str());
    da->pstatus |= PS_VIAREFERENCE;
    FILE *fp = tmpfile();
    ASSERT_EQ(ZBwritePropertyDefinition(da, fp, 0), 1);
    ASSERT_EQ(ZBwritePropertyDefinition(db, fp, 0), 1);
    EXPECT_TRUE(da->pstatus & PS_VIAREFERENCE);  // restored
    da->pstatus &= ~PS_VIAREFERENCE;
    const std::string out = read_all(fp);
    char expect[256];
    std::snprintf(expect, sizeof expect, "# %s Property Definition by %s ", globcontrol.pgminfo.appname,
                  globcontrol.usercopy ? globcontrol.usercopy : "unknown");
    EXPECT_EQ(out.compare(0, std::strlen(expect), expect), 0) << out;
    EXPECT_NE(out.find("\n-----\n# "), std::string::npos);
    EXPECT_EQ(out.find("VIAREFERENCE"), std::string::npos);
    // What was written reads back, both records.
    ZBdeletePropDefinition(da, nullptr);
    ZBdeletePropDefinition(db, nullptr);
    rewind(fp);
    EXPECT_EQ(ZBreadPropDefinitionFile(fp, nullptr, 0, nullptr, nullptr), 2);
    fclose(fp);
    ASSERT_NE(lookup(a.c_str()), nullptr);
    EXPECT_STREQ(lookup(a.c_str())->punit, "u");
    ASSERT_NE(lookup(b.c_str()), nullptr);
}

// Writing a definition leaves its by-reference bit alone while other
// threads write or read it: two threads write it at once and a third
// watches the bit (before, each write cleared the bit on the shared record
// for its duration and set it again at the end, so that the watcher saw it
// cleared, and a write running while another ended could write the bit).
TEST_F(DefFiles, WritingLeavesTheByReferenceBitAloneForOtherThreads) {
    const std::string a = fresh("A");
    ASSERT_EQ(read_text(std::string(kHeader) + "NAME " + a + "\nUNIT u\n"), 1);
    PropDefinitionP d = lookup(a.c_str());
    ASSERT_NE(d, nullptr);
    __atomic_or_fetch(&d->pstatus, PS_VIAREFERENCE, __ATOMIC_RELEASE);
    std::atomic<int> running{2}, written{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                FILE *fp = tmpfile();
                if (ZBwritePropertyDefinition(d, fp, 1) == 1) {
                    const std::string out = read_all(fp);
                    if (out.find("VIAREFERENCE") == std::string::npos && out.find("UNIT u\n") != std::string::npos)
                        written.fetch_add(1);
                }
                fclose(fp);
            }
            running.fetch_sub(1);
        });
    long cleared = 0;
    while (running.load() > 0)
        cleared += !(__atomic_load_n(&d->pstatus, __ATOMIC_ACQUIRE) & PS_VIAREFERENCE);
    for (auto &w : writers) w.join();
    EXPECT_EQ(cleared, 0);
    EXPECT_EQ(written.load(), 600);
    EXPECT_TRUE(d->pstatus & PS_VIAREFERENCE);
    __atomic_and_fetch(&d->pstatus, ~PS_VIAREFERENCE, __ATOMIC_RELEASE);
}

class BuiltinTexts : public DefFiles {};

TEST_F(BuiltinTexts, RankShapedRecordIsLinkedAndComputes) {
    std::string n = fresh("A");
    std::string nameline = "NAME " + n;
    const char *lines[] = {nameline.c_str(),
                           "DESCRIPTION \"Unique SMILES ranking of atoms\"",
                           "MENUNAME \"SMILES Rank\"",
                           "VALTYPE P_INT",
                           "ATTACHMENT P_ATOM",
                           "MAGIC -1",
                           "DEFAULT 0",
                           "DEPENDS \"A_ELEMENT B_TYPE A_TYPE B_ORDER A_FORMAL_CHARGE\"",
                           "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_MERGE|INVAL_HADD",
                           "FLAGS PORTABLE|TRUSTED",
                           "TIMEOUT 15",
                           "FUNCTYPE PF_C",
                           "FUNCNAME ZBgetA_TESTRANK",
                           nullptr};
    uint32_t top = globcontrol.propdb.maxcode;
    PropDefinitionP d = ZBreadPropDefinitionStrings(lines, &globcontrol.propdb, count_calls, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->pid, top + 1);
    EXPECT_EQ(lookup(n.c_str()), d);
    EXPECT_EQ(d->pstatus & 0x1003u, 0x1002u);
    EXPECT_EQ(d->pinvalmode, 0x113u);
    EXPECT_EQ(d->pflags, 0x5u);
    EXPECT_DOUBLE_EQ(d->ptimeout, 15.0);
    EXPECT_EQ(d->pobjclass, P_ATOM);
    EXPECT_EQ(d->pvtype, P_INT);
    EXPECT_STREQ(d->pdescription, "Unique SMILES ranking of atoms");
    EXPECT_STREQ(d->computefuncname, "ZBgetA_TESTRANK");
    ASSERT_EQ(d->ndep, 5);
    EXPECT_EQ(d->depend_props[0], lookup("A_ELEMENT")->pid);
    EXPECT_EQ(d->depend_props[4], lookup("A_FORMAL_CHARGE")->pid);
    // Computed through the bound function.
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    zkit_chemobj *atom = zbtest_add_atom(ens);
    ASSERT_NE(atom, nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    calls = 0;
    ASSERT_EQ(ZBneed(ZBPROP(n.c_str()), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, &pac), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(d->computefunc, &count_calls);
    zbtest_release_ens(ens);
}

TEST_F(BuiltinTexts, EmptyAndFailingTexts) {
    const char *empty[] = {nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZBreadPropDefinitionStrings(empty, &globcontrol.propdb, nullptr, nullptr), nullptr);
    EXPECT_EQ(ZBreadPropDefinitionStrings(nullptr, &globcontrol.propdb, nullptr, nullptr), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("WARNING: empty built-in property definition"), std::string::npos);
    // A blob without a line break names the whole text in its warning.
    testing::internal::CaptureStderr();
    std::string blob = "FLAGS nosuchflag";
    EXPECT_EQ(ZBreadPropDefinitionBlob(blob.c_str(), -1, 1, &globcontrol.propdb, nullptr, nullptr), nullptr);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("WARNING: built-in property definition not read correctly (FLAGS nosuchflag): "),
              std::string::npos)
        << err;
    // With a line break the text from the second line on is named.
    testing::internal::CaptureStderr();
    blob = "NAME A_IOTBAD\nFLAGS nosuchflag";
    EXPECT_EQ(ZBreadPropDefinitionBlob(blob.c_str(), -1, 1, &globcontrol.propdb, nullptr, nullptr), nullptr);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("(FLAGS nosuchflag)"), std::string::npos) << err;
    EXPECT_EQ(lookup("A_IOTBAD"), nullptr);
}

TEST_F(BuiltinTexts, LoadableReplacementKeepsTheBuiltIn) {
    PropDefinitionP element = lookup("A_ELEMENT");
    ASSERT_NE(element, nullptr);
    ASSERT_TRUE(element->pstatus & PS_BUILTIN);
    const char *lines[] = {"NAME A_ELEMENT", "VALTYPE P_INT", "ATTACHMENT atom", "FUNCTYPE dync",
                           "FUNCNAME ZBgetSomethingElse", nullptr};
    char *saved = globcontrol.objectpath.dirs;
    globcontrol.objectpath.dirs = nullptr;
    EXPECT_EQ(ZBreadPropDefinitionStrings(lines, &globcontrol.propdb, nullptr, nullptr), element);
    globcontrol.objectpath.dirs = saved;
    EXPECT_EQ(lookup("A_ELEMENT"), element);
    EXPECT_EQ(element->pftype, PF_C);
}

TEST_F(BuiltinTexts, ReplacingABuiltInTextKeepsItsCode) {
    std::string n = fresh("E");
    std::string nl = "NAME " + n;
    const char *v1[] = {nl.c_str(), "VALTYPE P_INT", "UNIT first", nullptr};
    const char *v2[] = {nl.c_str(), "VALTYPE P_INT", "UNIT second", nullptr};
    PropDefinitionP a = ZBreadPropDefinitionStrings(v1, &globcontrol.propdb, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    PropCode code = a->pid;
    PropDefinitionP b = ZBreadPropDefinitionStrings(v2, &globcontrol.propdb, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->pid, code);
    EXPECT_STREQ(lookup(n.c_str())->punit, "second");
    b->pflags |= LOCKED;
    EXPECT_EQ(ZBreadPropDefinitionStrings(v1, &globcontrol.propdb, nullptr, nullptr), nullptr);
    EXPECT_EQ(last_error(), 497);
}

class XMLDefs : public DefFiles {};

TEST_F(XMLDefs, WrittenDefinitionReadsBackEqual) {
    std::string n = fresh("A");
    std::string nl = "NAME " + n;
    const char *lines[] = {nl.c_str(),
                           "DESCRIPTION \"An <odd> & 'quoted' text\"",
                           "VALTYPE P_BYTE",
                           "ATTACHMENT atom",
                           "ENUMERATION \"none:low:high\"",
                           "DEFAULT 1",
                           "MAGIC -1",
                           "FLAGS trusted|portable|export",
                           "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_MERGE|INVAL_HADD",
                           "DEPENDS \"A_ELEMENT A_TYPE\"",
                           "WINDFALL A_XY",
                           "UNIT dalton",
                           "FUNCTYPE c",
                           "FUNCNAME ZBgetSomething",
                           "PARAMETERS \"depth 3 mode fast\"",
                           "DEFAULTPARAMS \"depth 2 mode fast\"",
                           nullptr};
    PropDefinitionP d = ZBreadPropDefinitionStrings(lines, &globcontrol.propdb, nullptr, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->nparams, 2);
    d->params[0].constraints = 0x10;  // notempty
    d->passwd = ZBdupString("s3cret", nullptr);
    d->paccess = PA_PRIVATE;
    PropCode code = d->pid;
    FILE *fp = tmpfile();
    ASSERT_EQ(ZBwriteXMLPropertyDefinition(d, fp, 0), 1);
    std::string xml = read_all(fp);
    EXPECT_EQ(xml.compare(0, 39, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"), 0) << xml;
    EXPECT_NE(xml.find("<!-- Property Definition for Zorbek written "), std::string::npos);
    EXPECT_NE(xml.find("objclass=\"atom\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("datatype=\"byte/enum\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<reference class=\"windfall\">A_XY</reference>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<reference class=\"input\">A_ELEMENT</reference>"), std::string::npos);
    EXPECT_NE(xml.find("An &lt;odd&gt; &amp; &apos;quoted&apos; text"), std::string::npos);
    EXPECT_EQ(xml.find("s3cret"), std::string::npos);
    rewind(fp);
    PropDefinitionP back = nullptr;
    ASSERT_EQ(ZBreadPropDefinitionFile(fp, "test.xml", 0, nullptr, &back), 1) << xml;
    fclose(fp);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(lookup(n.c_str()), back);
    EXPECT_EQ(back->pid, code);
    EXPECT_TRUE(back->pstatus & 0x40000u);
    EXPECT_EQ(back->pobjclass, P_ATOM);
    EXPECT_EQ(back->pvtype, P_BYTE);
    EXPECT_STREQ(back->penum, "none:low:high");
    EXPECT_STREQ(back->pdefault, "1");
    EXPECT_STREQ(back->pmagic, "-1");
    EXPECT_STREQ(back->pdescription, "An <odd> & 'quoted' text");
    EXPECT_STREQ(back->punit, "dalton");
    EXPECT_EQ(back->pflags, TRUSTED | PORTABLE | EXPORT);
    EXPECT_EQ(back->pinvalmode, 0x113u);
    EXPECT_EQ(back->paccess, PA_PRIVATE);
    EXPECT_EQ(back->passwd, nullptr);
    EXPECT_STREQ(back->pdepend, "A_ELEMENT A_TYPE");
    EXPECT_STREQ(back->pwindfall, "A_XY");
    EXPECT_EQ(back->ndep, 2);
    EXPECT_EQ(back->pftype, PF_C);
    EXPECT_STREQ(back->computefuncname, "ZBgetSomething");
    ASSERT_EQ(back->nparams, 2);
    EXPECT_STREQ(back->params[0].name, "depth");
    EXPECT_STREQ(back->params[0].val, "3");
    EXPECT_STREQ(back->params[0].defaultval, "2");
    EXPECT_EQ(back->params[0].constraints, 0x10u);
    EXPECT_STREQ(back->params[1].name, "mode");
    ASSERT_NE(back->parameters, nullptr);
    EXPECT_NE(std::string(back->parameters).find("depth 3"), std::string::npos) << back->parameters;
}

// The bit sets of an XML definition read back also with a bit that has no
// name (before, the reader passed over the set written for it, and the
// field read back as its default).
TEST_F(XMLDefs, BitSetsWithUnnamedBitsReadBack) {
    const std::string n = fresh("E");
    PropDefinitionP d = ZBcreatePropDefinition(ZBPROP(n.c_str()), 1, 1, nullptr);
    ASSERT_NE(d, nullptr);
    d->pflags = 0x40000005u;
    d->pinvalmode = 0x80000002u;
    d->pconstraints = 0x10001u;
    d->ptraits = 0x3u;
    d->pregexp = strdup("^a");
    d->pregflags = (uint64_t{1} << 60) | 1;
    std::string xml;
    PropDefinitionP back = xml_round_trip(d, &xml);
    ASSERT_NE(back, nullptr) << xml;
    EXPECT_NE(xml.find("<traits>hashcode|stereodescriptor</traits>"), std::string::npos) << xml;
    EXPECT_EQ(back->pflags, 0x40000005u) << xml;
    EXPECT_EQ(back->pinvalmode, 0x80000002u) << xml;
    EXPECT_EQ(back->pconstraints, 0x10001u) << xml;
    EXPECT_EQ(back->ptraits, 0x3u) << xml;
    EXPECT_EQ(back->pregflags, (uint64_t{1} << 60) | 1) << xml;
}

TEST_F(XMLDefs, ParameterConstraintsWithAnUnnamedBitReadBack) {
    // (a set of constraints with a bit that has no name is written as its
    // number: the names of the others alone would lose that bit)
    std::string n = fresh("E");
    std::string nl = "NAME " + n;
    const char *lines[] = {nl.c_str(), "VALTYPE P_INT", "PARAMETERS \"depth 3\"", nullptr};
    PropDefinitionP d = ZBreadPropDefinitionStrings(lines, &globcontrol.propdb, nullptr, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->nparams, 1);
    const uint64_t constraints = (uint64_t{1} << 40) | 0x10;  // notempty and a bit without a name
    d->params[0].constraints = constraints;
    std::string xml;
    PropDefinitionP back = xml_round_trip(d, &xml);
    ASSERT_NE(back, nullptr) << xml;
    ASSERT_EQ(back->nparams, 1) << xml;
    EXPECT_EQ(back->params[0].constraints, constraints) << xml;
}

// Every filter of a definition is written as an element of its own, and
// every one is there again when the definition is read back.
TEST_F(XMLDefs, EveryFilterReadsBack) {
    std::string n = fresh("A");
    std::string nl = "NAME " + n;
    const char *lines[] = {nl.c_str(), "VALTYPE P_INT", "ATTACHMENT atom", "FILTER \"heteroatom ccbond\"", nullptr};
    PropDefinitionP d = ZBreadPropDefinitionStrings(lines, &globcontrol.propdb, nullptr, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->pfilter[0], nullptr);
    ASSERT_NE(d->pfilter[1], nullptr);
    PropFilter *const want[2] = {d->pfilter[0], d->pfilter[1]};
    std::string xml;
    PropDefinitionP back = xml_round_trip(d, &xml);
    ASSERT_NE(back, nullptr) << xml;
    EXPECT_NE(xml.find("<filters count=\"2\">"), std::string::npos) << xml;
    EXPECT_EQ(back->pfilter[0], want[0]);
    EXPECT_EQ(back->pfilter[1], want[1]);
    EXPECT_EQ(back->pfilter[2], nullptr);
}

// A definition file that names filters is read while another thread reads
// a filter file (whose filter looks its property up by name): both readers
// come to an end (before, the definition reader held the database's write lock
// while it looked its filters up in the filter table, and the filter file
// reader held the table's mutex while it looked the property up, so the
// two could wait for each other for ever).
TEST_F(XMLDefs, DefinitionAndFilterFilesReadSideBySide) {
    const std::string n = fresh("A");
    const std::string nl = "NAME " + n;
    const char *lines[] = {nl.c_str(), "VALTYPE P_INT", "ATTACHMENT atom", "FILTER \"heteroatom ccbond\"", nullptr};
    PropDefinitionP d = ZBreadPropDefinitionStrings(lines, &globcontrol.propdb, nullptr, nullptr);
    ASSERT_NE(d, nullptr);
    FILE *fp = tmpfile();
    ASSERT_EQ(ZBwriteXMLPropertyDefinition(d, fp, 0), 1);
    const std::string xml = read_all(fp);
    fclose(fp);
    const std::string filters = "# test Filter Definition by me 1/1/2026 10:00 host >>>>\nNAME " + n +
                                "_FIL\nOPERATOR range\nMODE simple\nPROPERTY A_ELEMENT\nVALUE1 1\nVALUE2 3\n";
    constexpr int kRounds = 200;
    std::atomic<int> done{0}, defreads{0}, filterreads{0};
    std::thread defs([&] {
        for (int i = 0; i < kRounds; ++i) {
            FILE *f = text_file(xml);
            if (ZBreadPropDefinitionFile(f, "test.xml", 0, nullptr, nullptr) == 1) defreads++;
            fclose(f);
        }
        done++;
    });
    std::thread filts([&] {
        for (int i = 0; i < kRounds; ++i) {
            FILE *f = text_file(filters);
            if (ZBreadFilterFile(f, "test.fil", nullptr, nullptr) == 1) filterreads++;
            fclose(f);
        }
        done++;
    });
    // (a reader that waits for ever cannot be joined: the process ends
    // with the failure)
    for (int waited = 0; done.load() < 2 && waited < 1200; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done.load() < 2) {
        ADD_FAILURE() << "the readers did not end within a minute";
        std::fprintf(stderr, "the definition and filter file readers wait for each other\n");
        std::fflush(nullptr);
        std::_Exit(1);
    }
    defs.join();
    filts.join();
    EXPECT_EQ(defreads.load(), kRounds);
    EXPECT_EQ(filterreads.load(), kRounds);
    if (PropFilter *f = ZBdecodeFilter((n + "_FIL").c_str(), 0)) ZBfreeFilter(f);
}

TEST_F(XMLDefs, UnknownElementsAreIgnoredAndSyntaxErrorsLocated) {
    std::string n = fresh("E");
    std::string ok = "<?xml version=\"1.0\" ?>\n<property name=\"" + n +
                     "\" datatype=\"integer\">\n  <future attr=\"1\"><deeper>x</deeper></future>\n"
                     "  <unit>m</unit>\n</property>\n";
    FILE *fp = text_file(ok);
    EXPECT_EQ(ZBreadPropDefinitionFile(fp, nullptr, 0, nullptr, nullptr), 1);
    fclose(fp);
    ASSERT_NE(lookup(n.c_str()), nullptr);
    EXPECT_STREQ(lookup(n.c_str())->punit, "m");
    EXPECT_EQ(lookup(n.c_str())->pvtype, P_INT);
    std::string m = fresh("E");
    std::string bad = "<?xml version=\"1.0\" ?>\n<property name=\"" + m + "\">\n  <unit>m</unit>\n  <unit>m</uni>\n</property>\n";
    fp = text_file(bad);
    EXPECT_EQ(ZBreadPropDefinitionFile(fp, nullptr, 0, nullptr, nullptr), -1);
    fclose(fp);
    std::string msg;
    EXPECT_EQ(last_error(&msg), 335);
    EXPECT_NE(msg.find("on line 4 column 12"), std::string::npos) << msg;
    EXPECT_EQ(lookup(m.c_str()), nullptr);
}

// The whole numbers of an XML definition (and the port after a host's last
// colon) fill 32-bit fields: a number
// that does not fit, or a text that is no number, fails the read with
// error 335 at its line (before, it was cut to its low bits or read as
// far as it went) and links nothing.
TEST_F(XMLDefs, NumbersThatAreNoneOrDoNotFitFailTheRead) {
    struct Case {
        const char *element;  // (an attribute of the property element when "regid")
        int32_t zkit_propdef::*field;  // (none for "regid": author.regid)
        const char *text;
        bool fits;
        int value;
    };
    const Case cases[] = {
        {"slots", &zkit_propdef::pslotwidth, "2", true, 2},
        {"cost", &zkit_propdef::pcost, " 7 ", true, 7},
        {"precision", &zkit_propdef::precision, "-3", true, -3},
        {"fieldlength", &zkit_propdef::pfieldlength, "2147483647", true, INT32_MAX},
        {"displaywidth", &zkit_propdef::displaywidth, "-2147483648", true, INT32_MIN},
        {"regid", nullptr, "1234", true, 1234},
        {"host", &zkit_propdef::port, "db.example:16521", true, 16521},
        {"slots", &zkit_propdef::pslotwidth, "4294967298", false, 0},
        {"cost", &zkit_propdef::pcost, "99999999999", false, 0},
        {"fieldlength", &zkit_propdef::pfieldlength, "2147483648", false, 0},
        {"precision", &zkit_propdef::precision, "x5", false, 0},
        {"cost", &zkit_propdef::pcost, "5abc", false, 0},
        {"displaywidth", &zkit_propdef::displaywidth, "", false, 0},
        {"regid", nullptr, "99999999999", false, 0},
        {"host", &zkit_propdef::port, "db.example:4294983817", false, 0},
    };
    for (const Case &c : cases) {
        const std::string n = fresh("E");
        const bool attr = !std::strcmp(c.element, "regid");
        std::string xml = "<?xml version=\"1.0\" ?>\n<property name=\"" + n + "\" datatype=\"double\"" +
                          (attr ? std::string(" regid=\"") + c.text + "\"" : std::string()) + ">\n  <unit>m</unit>\n";
        if (!attr) xml += std::string("  <") + c.element + ">" + c.text + "</" + c.element + ">\n";
        xml += "</property>\n";
        FILE *fp = text_file(xml);
        const int got = ZBreadPropDefinitionFile(fp, nullptr, 0, nullptr, nullptr);
        fclose(fp);
        PropDefinitionP d = lookup(n.c_str());
        if (c.fits) {
            EXPECT_EQ(got, 1) << c.element << " " << c.text;
            ASSERT_NE(d, nullptr) << c.element << " " << c.text;
            const int value = c.field ? d->*c.field : d->author.regid;
            EXPECT_EQ(value, c.value) << c.element << " " << c.text;
            continue;
        }
        EXPECT_EQ(got, -1) << c.element << " " << c.text;
        std::string msg;
        EXPECT_EQ(last_error(&msg), 335) << c.element << " " << c.text;
        EXPECT_NE(msg.find(std::string(" on line ") + (attr ? "2" : "4")), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.element), std::string::npos) << msg;
        EXPECT_EQ(d, nullptr) << c.element << " " << c.text;
    }
}

TEST_F(XMLDefs, BuiltInTextInXMLForm) {
    std::string n = fresh("A");
    std::string head = "<property name=\"" + n + "\" objclass=\"atom\" datatype=\"P_INT\">";
    const char *lines[] = {"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>",
                           head.c_str(),
                           "\t<description>Unique SMILES ranking of atoms</description>",
                           "\t<default>0</default>",
                           "\t<magic>-1</magic>",
                           "\t<flags>PORTABLE|TRUSTED</flags>",
                           "\t<invalidation>INVAL_ACHNGE|INVAL_BCHNGE|INVAL_MERGE|INVAL_HADD</invalidation>",
                           "\t<propertyreferences>",
                           "\t\t<reference class=\"input\">A_ELEMENT</reference>",
                           "\t\t<reference class=\"input\">B_TYPE</reference>",
                           "\t</propertyreferences>",
                           "\t<timeout>15</timeout>",
                           "\t<functions count=\"1\">",
                           "\t\t<function class=\"compute\" name=\"ZBgetA_TESTRANK\" type=\"builtin\"/>",
                           "\t</functions>",
                           "\t<parameters count=\"0\"/>",
                           "</property>",
                           nullptr};
    uint32_t top = globcontrol.propdb.maxcode;
    PropDefinitionP d = ZBreadPropDefinitionStrings(lines, &globcontrol.propdb, count_calls, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->pid, top + 1);
    EXPECT_EQ(d->pstatus & 0x1003u, 0x1002u);
    EXPECT_EQ(d->pinvalmode, 0x113u);
    EXPECT_EQ(d->pflags, 0x5u);
    EXPECT_DOUBLE_EQ(d->ptimeout, 15.0);
    EXPECT_EQ(d->pobjclass, P_ATOM);
    EXPECT_EQ(d->pftype, PF_C);
    EXPECT_EQ(d->ndep, 2);
    EXPECT_EQ(d->computefunc, &count_calls);
}

TEST_F(XMLDefs, EmbeddedDataFiles) {
    std::string n = fresh("E");
    std::string nl = "NAME " + n;
    const char *lines[] = {nl.c_str(), "VALTYPE P_INT", nullptr};
    PropDefinitionP d = ZBreadPropDefinitionStrings(lines, &globcontrol.propdb, nullptr, nullptr);
    ASSERT_NE(d, nullptr);
    char *aux = ZBtmpFileName("zbtest", nullptr, nullptr);
    FILE *a = fopen(aux, "wb");
    for (int i = 0; i < 100; ++i) fputc(i * 13, a);
    fclose(a);
    d->pauxdata = aux;
    std::string xml;
    PropDefinitionP back = xml_round_trip(d, &xml, nullptr);
    ASSERT_NE(back, nullptr) << xml;
    EXPECT_NE(xml.find("encoding=\"uuencoded\""), std::string::npos) << xml;
    ASSERT_NE(back->pauxdata, nullptr);
    FILE *r = fopen(back->pauxdata, "rb");
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(fgetc(r), (i * 13) & 0xff);
    EXPECT_EQ(fgetc(r), EOF);
    fclose(r);
}

// A data file whose text holds the end marker of the section it is written
// in, or white space that XML does not allow (form feed, vertical tab),
// reads back whole (before, the writer left out the first, and wrote the
// second verbatim: the document did not read back).
TEST_F(XMLDefs, DataHoldingTheSectionEndMarkerReadsBack) {
    std::string n = fresh("E");
    std::string nl = "NAME " + n;
    const char *lines[] = {nl.c_str(), "VALTYPE P_INT", nullptr};
    PropDefinitionP d = ZBreadPropDefinitionStrings(lines, &globcontrol.propdb, nullptr, nullptr);
    ASSERT_NE(d, nullptr);
    for (const std::string &data : {std::string("a]]>b\n]]>\n]]]]>>\n"), std::string("\x01]]>\x02]]>"),
                                    std::string("form\ffeed\vand tab\t\n")}) {
        char *aux = ZBtmpFileName("zbtest", nullptr, nullptr);
        FILE *a = fopen(aux, "wb");
        fwrite(data.data(), 1, data.size(), a);
        fclose(a);
        ZBfree(d->pauxdata);
        d->pauxdata = aux;
        std::string xml;
        PropDefinitionP back = xml_round_trip(d, &xml, nullptr);
        ASSERT_NE(back, nullptr) << xml;
        ASSERT_NE(back->pauxdata, nullptr) << xml;
        FILE *r = fopen(back->pauxdata, "rb");
        ASSERT_NE(r, nullptr);
        const std::string got = read_all(r);
        fclose(r);
        EXPECT_EQ(got, data) << xml;
        unlink(aux);
        unlink(back->pauxdata);
        d = back;
    }
}

// A data file whose size is no number fails the read with error 221
// (before, it was read as size 0: an empty file, the content dropped).
TEST_F(XMLDefs, DataFilesWithoutANumberForTheirSizeFail) {
    const struct {
        const char *size;
        bool ok;  // (0 is a number of bytes: the read goes on)
    } cases[] = {{"abc", false}, {"x12", false}, {"0", true}, {" 0 ", true}};
    for (const auto &[size, ok] : cases) {
        const std::string n = fresh("E");
        const std::string xml = "<?xml version=\"1.0\" ?>\n<property name=\"" + n + "\">\n<data count=\"1\">\n" +
                                "<datafile class=\"compute\" size=\"" + size +
                                "\" permissions=\"644\" encoding=\"plain\"><![CDATA[kept\n]]></datafile>\n</data>\n</property>\n";
        FILE *fp = text_file(xml);
        const int got = ZBreadPropDefinitionFile(fp, nullptr, 0, nullptr, nullptr);
        fclose(fp);
        if (ok) {
            EXPECT_EQ(got, 1) << size;
            ASSERT_NE(lookup(n.c_str()), nullptr);
            continue;
        }
        EXPECT_EQ(got, -1) << size;
        EXPECT_EQ(last_error(), 221) << size;
        EXPECT_EQ(lookup(n.c_str()), nullptr) << size;
    }
}

}  // namespace

namespace {

// Two pages of memory, the second unreadable: a text copied to end right
// before guard is read past its end only by a fault.
struct GuardPage {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *const mem = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    char *const guard = mem == MAP_FAILED ? nullptr : static_cast<char *>(mem) + page;
    const bool ready = guard && mprotect(guard, page, PROT_NONE) == 0;
    GuardPage() = default;
    GuardPage(const GuardPage &) = delete;
    GuardPage &operator=(const GuardPage &) = delete;
    ~GuardPage() {
        if (mem != MAP_FAILED) munmap(mem, 2 * page);
    }
};

}  // namespace

// A blob given with its length need not end with a NUL: the reader reads
// none of the bytes past it (here an unreadable page right after the text).
TEST_F(DefFiles, ABlobGivenItsLengthIsNotReadPastItsEnd) {
    const GuardPage g;
    ASSERT_TRUE(g.ready);
    char *const guard = g.guard;
    for (const char *text : {" \t \n ", "  <?xm", "<?x"}) {
        const size_t n = std::strlen(text);
        char *at = guard - n;
        std::memcpy(at, text, n);
        PropDefinitionP d =
            ZBparsePropDefinitionBlob(at, static_cast<long>(n), 0, nullptr, nullptr, nullptr, nullptr);
        // (read as the same text given as a string)
        PropDefinitionP s = ZBparsePropDefinitionBlob(text, -1, 1, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(d != nullptr, s != nullptr) << text;
        if (d) ZBfreePropDefinition(d);
        if (s) ZBfreePropDefinition(s);
    }
}

// A blob given as a string is read as far as its NUL, whatever length comes
// with it, in either form (before, an XML text was read for the whole
// length, past its end: here into an unreadable page, in a child process).
TEST_F(DefFiles, ABlobGivenAsAStringIsNotReadPastItsNul) {
    const GuardPage g;
    ASSERT_TRUE(g.ready);
    char *const guard = g.guard;
    const std::string n = fresh("E");
    for (const std::string &text : {"<?xml version=\"1.0\" ?><property name=\"" + n + "\"><unit>m</unit></property>",
                                    "NAME " + n + "\nUNIT m"}) {
        char *at = guard - text.size() - 1;
        std::memcpy(at, text.c_str(), text.size() + 1);
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            PropDefinitionP d = ZBparsePropDefinitionBlob(at, static_cast<long>(text.size()) + 64, 1, nullptr, nullptr,
                                                          nullptr, nullptr);
            _exit(d && d->punit && !std::strcmp(d->punit, "m") ? 0 : 1);
        }
        SCOPED_TRACE(text);
        expect_child_exits_with_zero(pid);
    }
}
