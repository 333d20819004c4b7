// Label texts and debug dumps: labels of atoms, bonds, molecules and rings
// and the identification text of an ensemble; the fixed formats of the
// small dumps, the frames of the object dumps and their streams; the
// timers under concurrent callers; dump files and saved buffers; secrets
// kept out of the environment dump.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zorbek.h"
#include "zb_start.h"

namespace {

const bool library_started = zbtest::start_library();

namespace fs = std::filesystem;

using zbtest::M;
using zbtest::O;

zkit_ens *decode(const char *smiles) {
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, smiles, ZB_SMILES_NOHYDROGENS, nullptr, nullptr, nullptr);
    EXPECT_NE(ens, nullptr) << smiles;
    return ens;
}

std::string read_file(const fs::path &p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A scratch directory of the test's own.
struct ScratchDir {
    fs::path path;
    ScratchDir() {
        char tmpl[] = "/tmp/zbdebugXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

TEST(Labels, NullAndMissingSlotGiveMinusOne) {
    EXPECT_EQ(alabel(nullptr), -1);
    EXPECT_EQ(blabel(nullptr), -1);
    EXPECT_EQ(mlabel(nullptr), -1);
    EXPECT_EQ(glabel(nullptr), -1);
    EXPECT_EQ(rlabel(nullptr), -1);
    zkit_ens *ens = decode("CCO");
    zkit_atom *first = reinterpret_cast<zkit_atom *>(ens->a.first);
    ASSERT_EQ(ZBpurgeProperty(ens, ZBPROP("A_LABEL"), 0, nullptr), 1);
    EXPECT_EQ(alabel(first), -1);
    ZBdestroyEns(ens, nullptr);
}

TEST(Labels, AtomBondMoleculeAndRingLabels) {
    zkit_ens *ens = decode("C1CC1.O");
    std::vector<long> atoms;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next)
        atoms.push_back(alabel(reinterpret_cast<zkit_atom *>(o)));
    EXPECT_EQ(atoms, (std::vector<long>{1, 2, 3, 4}));
    std::vector<long> bonds;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next)
        bonds.push_back(blabel(reinterpret_cast<zkit_bond *>(o)));
    EXPECT_EQ(bonds, (std::vector<long>{1, 2, 3}));
    ASSERT_EQ(ZBneed(ZBPROP("M_LABEL"), M(ens), 0, nullptr, nullptr), 1);
    std::vector<long> mols;
    for (zkit_chemobj *o = ens->m.first; o; o = o->next)
        mols.push_back(mlabel(reinterpret_cast<zkit_mol *>(o)));
    EXPECT_EQ(mols, (std::vector<long>{1, 2}));
    ASSERT_EQ(ZBneed(ZBPROP("R_LABEL"), M(ens), 0, nullptr, nullptr), 1);
    ASSERT_NE(ens->r.first, nullptr);
    EXPECT_EQ(rlabel(ens->r.first), 1);
    ZBdestroyEns(ens, nullptr);
}

TEST(Labels, EnsidPrefersIdentThenNameThenUnknown) {
    zkit_ens *ens = decode("CC");
    EXPECT_STREQ(ensid(ens), "unknown");
    ASSERT_EQ(ZBensStringProp(ZBPROP("E_NAME"), ens, "ethane", nullptr, nullptr), 1);
    EXPECT_STREQ(ensid(ens), "ethane");
    EXPECT_STREQ(ensid(ens->a.first), "ethane");  // from a minor object too
    ASSERT_EQ(ZBensStringProp(ZBPROP("E_IDENT"), ens, "ID-7", nullptr, nullptr), 1);
    EXPECT_STREQ(ensid(ens), "ID-7");
    EXPECT_STREQ(ensid(nullptr), "unknown");
    ZBdestroyEns(ens, nullptr);
}

TEST(SmallDumps, BinaryBitsAndDescriptorSets) {
    struct Case {
        unsigned long value;
        int n;
        const char *out;
    } cases[] = {{5, 4, "0|1|0|1\n"}, {1, 1, "1\n"}, {6, 3, "1|1|0\n"}};
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        print_binary(c.value, c.n);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.out) << c.value;
    }
    testing::internal::CaptureStderr();
    print_bits64(0x1u, 0x80000000u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "bit 0 set\nbit 63 set\n");
    fd_set set;
    FD_ZERO(&set);
    FD_SET(1, &set);
    FD_SET(19, &set);
    testing::internal::CaptureStderr();
    print_fdset(&set);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1\n");
}

TEST(SmallDumps, BufferDumpAndErrno) {
    const char data[] = "ABCDEFGHIJKLMNOP\x01q";
    testing::internal::CaptureStdout();
    ZBdumpBuffer2(data, 18);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "0000: 4142 4344 4546 4748 494A 4B4C 4D4E 4F50 \tABCDEFGHIJKLMNOP\n"
              "0010: 0171                                    \t_q\n");
    errno = ENOENT;
    testing::internal::CaptureStdout();
    ZBprintErrno();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("errno: 2 msg ") + std::strerror(ENOENT) + "\n");
}

TEST(SmallDumps, RandomCheckShiftsTheRegister) {
    testing::internal::CaptureStdout();
    random_check(1);
    const std::string out = testing::internal::GetCapturedStdout();
    std::istringstream in(out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "Random check with seed 1");
    std::getline(in, line);
    // 0x0000000100000001 shifted once; bit 63 and bit 12 are clear.
    EXPECT_EQ(line, " 0: 0000000200000002");
    int n = 1;
    while (std::getline(in, line)) n++;
    EXPECT_EQ(n, 20);
}

TEST(SmallDumps, EnvironmentHidesSecrets) {
    setenv("ZBTEST_PLAIN", "visible", 1);
    setenv("ZBTEST_db_password", "hunter2", 1);
    setenv("ZBTEST_API_TOKEN", "t0k3n", 1);
    setenv("ZBTEST_ssh_Key", "k3y", 1);
    setenv("ZBTEST_HTTP_COOKIE", "sid=c00kie", 1);
    setenv("ZBTEST_Authorization", "Basic 4uth", 1);
    setenv("ZBTEST_CREDENTIALS", "cr3d", 1);
    setenv("ZBTEST_proxy", "http://joe:pr0xy@proxy.example:3128/", 1);
    setenv("ZBTEST_DB", "pg://db.example/x?u=a:b@c", 1);
    testing::internal::CaptureStderr();
    ZBprintEnv();
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.rfind("--- START ENVIRONMENT ---\n", 0), 0u);
    EXPECT_NE(out.find("--- END ENVIRONMENT ---\n"), std::string::npos);
    EXPECT_NE(out.find("ZBTEST_PLAIN=visible\n"), std::string::npos);
    EXPECT_NE(out.find("ZBTEST_db_password=***\n"), std::string::npos);
    EXPECT_NE(out.find("ZBTEST_API_TOKEN=***\n"), std::string::npos);
    EXPECT_NE(out.find("ZBTEST_ssh_Key=***\n"), std::string::npos);
    EXPECT_NE(out.find("ZBTEST_HTTP_COOKIE=***\n"), std::string::npos);
    EXPECT_NE(out.find("ZBTEST_Authorization=***\n"), std::string::npos);
    EXPECT_NE(out.find("ZBTEST_CREDENTIALS=***\n"), std::string::npos);
    // A URL keeps all but its password; a "@" past the host is no user part.
    EXPECT_NE(out.find("ZBTEST_proxy=http://joe:***@proxy.example:3128/\n"), std::string::npos);
    EXPECT_NE(out.find("ZBTEST_DB=pg://db.example/x?u=a:b@c\n"), std::string::npos);
    for (const char *secret : {"hunter2", "t0k3n", "k3y", "c00kie", "4uth", "cr3d", "pr0xy"})
        EXPECT_EQ(out.find(secret), std::string::npos) << secret;
    for (const char *name : {"ZBTEST_HTTP_COOKIE", "ZBTEST_Authorization", "ZBTEST_CREDENTIALS", "ZBTEST_proxy", "ZBTEST_DB"})
        unsetenv(name);
    unsetenv("ZBTEST_PLAIN");
    unsetenv("ZBTEST_db_password");
    unsetenv("ZBTEST_API_TOKEN");
    unsetenv("ZBTEST_ssh_Key");
}

TEST(Timers, ReportSecondsSinceStamp) {
    ZBdebugTimer(-3);
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    testing::internal::CaptureStderr();
    ZBdebugTimer(3);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(out == "Slot 3 time 2 secs.\n" || out == "Slot 3 time 3 secs.\n") << out;
    testing::internal::CaptureStderr();
    ZBdebugTimer(50);   // outside the timers: nothing
    ZBdebugTimer(-50);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Timers, ConcurrentStampsAndDumpNumbers) {
    ScratchDir dir;
    zkit_ens *ens = decode("CCN");
    const std::string base = (dir.path / "par.smi").string();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            ZBregisterLibraryThread();
            for (int i = 0; i < 200; i++) ZBdebugTimer(-(t + 10));
            ZBunregisterLibraryThread();
        });
    for (auto &t : threads) t.join();
    // Dump numbers are unique across threads: eight dumps, eight files.
    testing::internal::CaptureStderr();
    threads.clear();
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&] {
            zkit_ens *copy = ZBdupEnsSimple(ens, nullptr, nullptr);
            ZBdumpEns(copy, base.c_str(), "smiles");
            ZBdestroyEns(copy, nullptr);
        });
    for (auto &t : threads) t.join();
    testing::internal::GetCapturedStderr();
    int files = 0;
    for (const auto &e : fs::directory_iterator(dir.path)) {
        (void)e;
        files++;
    }
    EXPECT_EQ(files, 8);
    ZBdestroyEns(ens, nullptr);
}

TEST(DumpFiles, NumberedNamesAndSmilesContent) {
    ScratchDir dir;
    fs::path sub = dir.path / "a.b";   // a dot in a directory name stays
    fs::create_directory(sub);
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, "OCC", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_EQ(ZBneed(ZBPROP("E_SMILES"), M(ens), 0, nullptr, &pac), 1);
    const std::string smiles = O(ens)->pval[pac.slot].S.s;
    EXPECT_NE(smiles.find('O'), std::string::npos);
    const std::string name = (sub / "dump.smi").string();
    testing::internal::CaptureStderr();
    ASSERT_EQ(ZBdumpEns(ens, name.c_str(), "smiles"), 1);
    ASSERT_EQ(ZBdumpEns(ens, name.c_str(), nullptr), 1);
    const std::string msg = testing::internal::GetCapturedStderr();
    std::vector<long> numbers;
    for (const auto &e : fs::directory_iterator(sub)) {
        const std::string f = e.path().filename().string();
        ASSERT_EQ(f.rfind("dump", 0), 0u) << f;
        ASSERT_EQ(f.substr(f.size() - 4), ".smi") << f;
        numbers.push_back(std::stol(f.substr(4, f.size() - 8)));
        EXPECT_NE(msg.find("Dump file " + e.path().string() + "\n"), std::string::npos);
        const std::string text = read_file(e.path());
        EXPECT_EQ(text, smiles + "\n");
    }
    ASSERT_EQ(numbers.size(), 2u);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers[1], numbers[0] + 1);
    ZBdestroyEns(ens, nullptr);
}

TEST(DumpFiles, OtherFormatsWaitForTheirWriters) {
    ScratchDir dir;
    zkit_ens *ens = decode("CC");
    const std::string name = (dir.path / "dump.sdf").string();
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZBdumpEns(ens, name.c_str(), "sdf"), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ZBgetLastErrorPtr(1, nullptr), 24);
    EXPECT_TRUE(fs::is_empty(dir.path));
    ZBdestroyEns(ens, nullptr);
}

TEST(SaveBuffer, PathOrPrivateFileInTheTemporaryDirectory) {
    ScratchDir dir;
    const std::string path = (dir.path / "out.bin").string();
    ASSERT_EQ(ZBsaveBuffer("abc\0de", 6, path.c_str()), 1);
    EXPECT_EQ(read_file(path), std::string("abc\0de", 6));
    EXPECT_EQ(ZBsaveBuffer("x", 1, (dir.path / "no" / "such").string().c_str()), 0);

    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path);
    const char *tmp = ZBgetCurrentTmpDir(nullptr);
    ASSERT_NE(tmp, nullptr);
    auto saved = [&] {
        std::vector<fs::path> out;
        for (const auto &e : fs::directory_iterator(tmp)) {
            const std::string f = e.path().filename().string();
            if (f.rfind("buffer", 0) == 0 && f.size() >= 4 && f.substr(f.size() - 4) == ".dat")
                out.push_back(e.path());
        }
        return out;
    };
    const auto before = saved();
    ASSERT_EQ(ZBsaveBuffer("first", 5, nullptr), 1);
    ASSERT_EQ(ZBsaveBuffer("second", 6, nullptr), 1);   // never overwrites
    const auto after = saved();
    fs::current_path(cwd);
    EXPECT_FALSE(fs::exists(dir.path / "buffer.dat"));
    std::vector<fs::path> fresh;
    for (const auto &p : after)
        if (std::find(before.begin(), before.end(), p) == before.end()) fresh.push_back(p);
    ASSERT_EQ(fresh.size(), 2u);
    std::vector<std::string> contents;
    for (const auto &p : fresh) {
        struct stat st;
        ASSERT_EQ(lstat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
        contents.push_back(read_file(p));
        fs::remove(p);
    }
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first", "second"}));
}

TEST(ObjectDumps, FramesAndStreams) {
    zkit_ens *ens = decode("CO");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    print_control(&ens->a);
    print_chemobj(ens->a.first);
    ZBprintObjectListSlots(&ens->a);
    ZBprintObjectListPropertyValues(nullptr, &ens->a, 0, 10);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    char title[64];
    std::snprintf(title, sizeof title, "ChemobjList Structure %p", static_cast<void *>(&ens->a));
    EXPECT_EQ(out.rfind(std::string("BEGIN ---- ") + title + " -----------\n", 0), 0u) << out;
    EXPECT_NE(out.find(std::string("END   ---- ") + title + " -----------\n"), std::string::npos);
    EXPECT_NE(out.find("Type: Atom"), std::string::npos) << out;
    std::snprintf(title, sizeof title, "Chemobj Structure %p", static_cast<void *>(ens->a.first));
    EXPECT_EQ(err.rfind(std::string("BEGIN ---- ") + title + " -----------\n", 0), 0u) << err;
    EXPECT_NE(err.find("Object is FIRST in control\n"), std::string::npos);
    EXPECT_NE(err.find("Label: 1 Bonds allocated:"), std::string::npos);
    EXPECT_NE(err.find("name: A_LABEL type:Integer"), std::string::npos) << err;
    EXPECT_NE(err.find("A_LABEL"), std::string::npos);
    EXPECT_EQ(out.find("Chemobj Structure"), std::string::npos);  // stderr only
    testing::internal::CaptureStderr();
    print_chemobj(nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("(empty)"), std::string::npos);
    ZBdestroyEns(ens, nullptr);
}

TEST(ObjectDumps, ConnectivityBondsAndCharges) {
    zkit_ens *ens = decode("C=O");
    testing::internal::CaptureStderr();
    print_connec(ens);
    print_bonds(ens);
    print_charges(ens);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("1:[C] 1-> 2[O]\n"), std::string::npos) << err;
    EXPECT_NE(err.find("TOTAL 2 atoms\n"), std::string::npos) << err;
    EXPECT_NE(err.find("1 bonds:\n[2] 1[C] 2[O]\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Charges valid: 0 0 \n"), std::string::npos) << err;
    EXPECT_EQ(ZBcheckCache(ens), 1);
    ZBdestroyEns(ens, nullptr);
}

TEST(ObjectDumps, ConnectivityWithCoordinatesGivesTheDistance) {
    // The coordinates are floats: the distance printed is theirs.
    zkit_ens *ens = decode("C=O");
    PropAccess xyz;
    ZBinitPac(&xyz, nullptr);
    ASSERT_GT(ZBattachProp(ZBPROP("A_XYZ"), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &xyz), 0);
    const float pts[2][3] = {{0, 0, 0}, {1.25f, 0, 0}};
    int i = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next, i++) {
        ASSERT_EQ(o->pval[xyz.slot].fv.size, 3u);
        std::memcpy(o->pval[xyz.slot].fv.elements, pts[i], sizeof pts[i]);
    }
    testing::internal::CaptureStderr();
    print_connec(ens);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("1:[C] 1-> 2[=O](1.25)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("2:[O] 1-> 1[=C](1.25)\n"), std::string::npos) << err;
    ZBdestroyEns(ens, nullptr);
}

TEST(PropertyDumps, FiltersValuesAndQueues) {
    testing::internal::CaptureStdout();
    print_filter(&filtertab[54]);  // "Flagged Bond": B_FLAGS larger than 0
    print_filter(nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("BEGIN ---- Filter output -----------\n", 0), 0u) << out;
    EXPECT_NE(out.find("Filter Basis Prop: 59 (B_FLAGS)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Filter Op:         3 (LARGER)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Filter Mode:       0 (SIMPLE)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("String Values: `0' `' `'\n"), std::string::npos) << out;
    EXPECT_NE(out.find("NO FILTER\n"), std::string::npos);

    zkit_ens *ens = decode("CN");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    propdebug(ens, ZBPROP("A_ELEMENT"));
    propdebug(ens, ZBPROP("A_XYZ"));
    print_qhandles(nullptr);
    print_qhandles(&ens->a);
    const std::string vals = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Valid prop A_ELEMENT (2 entries)"), std::string::npos) << err;
    EXPECT_EQ(vals, "6 -defined- Filter: 1\n7 -defined- Filter: 1\n");
    EXPECT_NE(err.find("Not valid.\n"), std::string::npos);
    EXPECT_NE(err.find("NULL control pointer.\n"), std::string::npos);
    EXPECT_NE(err.find("Type of queue is 2\n"), std::string::npos) << err;
    PropAccess el;
    ZBinitPac(&el, nullptr);
    ASSERT_EQ(ZBneed(ZBPROP("A_ELEMENT"), M(ens), 0, nullptr, &el), 1);
    char buf[1024];
    ASSERT_EQ(pvout(buf, &ens->a.first->pval[el.slot], el.ps), 1);
    EXPECT_STREQ(buf, "6");
    ZBdestroyEns(ens, nullptr);
}

}  // namespace
