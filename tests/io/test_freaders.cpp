// The readers of format modules over mapped and unmapped records: lines,
// continuation lines, words, byte blocks, BER elements and push-back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

// Holds the same bytes three ways, as a stream, as a map, and as both at once, and expects the
// readers to return the same from each. Record builds the zkit_fileinfo by hand; the loops over
// kKinds then read from it, give a line back with ZBpushFileLine, and read on or ask for the
// position. A returned pointer and its length are copied into a std::string before the next read.
// Two tests also feed a pipe, which cannot seek; there the test itself closes the stream and
// destroys the record.
enum class Kind { Stream, Mapped, MappedStream };
const char *kind_name(Kind k) {
    return k == Kind::Stream ? "stream" : k == Kind::Mapped ? "mapped" : "mapped stream";
}

class Record {
public:
    Record(const std::string &bytes, Kind kind) : bytes_(bytes) {
        fi_ = ZBnewFileInfo(0, nullptr);
        char dir[] = "/tmp/zbreadersXXXXXX";
        dir_ = mkdtemp(dir) ? dir : "/tmp";
        path_ = dir_ + "/data";
        FILE *w = std::fopen(path_.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), w);
        std::fclose(w);
        // Set by hand, because the record did not come from ZBopenFile; ZBtellFile gives 0 without
        // FI_SEEKABLE.
        fi_->flags |= FI_SEEKABLE | FI_READ;
        if (kind == Kind::Mapped) {
            // Points into the member copy, which lives as long as the record; the file written
            // above is not opened for this kind.
            fi_->mapaddr = bytes_.empty() ? const_cast<char *>("") : &bytes_[0];
            fi_->maplen = bytes_.size();
            fi_->mapptr = fi_->mapaddr;
            return;
        }
        fi_->fp = std::fopen(path_.c_str(), "rb");
        // mmap refuses length 0, so an empty MappedStream has the stream alone.
        if (kind == Kind::MappedStream && !bytes.empty()) {
            // Read-only pages: a reader that wrote into its input would crash here, while the
            // string behind Mapped would take it.
            map_ = mmap(nullptr, bytes.size(), PROT_READ, MAP_PRIVATE, fileno(fi_->fp), 0);
            fi_->mapaddr = static_cast<char *>(map_);
            fi_->maplen = bytes.size();
            fi_->mapptr = fi_->mapaddr;
        }
    }
    ~Record() {
        // Null unless this object made the mapping; Mapped points into bytes_, which must not be
        // unmapped.
        if (map_) munmap(map_, bytes_.size());
        if (fi_->fp) std::fclose(fi_->fp);
        fi_->fp = nullptr;
        fi_->mapaddr = fi_->mapptr = nullptr;
        ZBdestroyFileInfo(fi_);
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    zkit_fileinfo *fi() { return fi_; }

private:
    std::string bytes_, dir_, path_;
    void *map_ = nullptr;
    zkit_fileinfo *fi_;
};

using Lines = std::vector<std::string>;

// Goes on from the present position, so after a push-back the first entry is the line given back.
Lines all_lines(zkit_fileinfo *fi) {
    Lines out;
    int len = 0;
    while (char *l = ZBgetFileLine(&len, fi)) {
        out.emplace_back(l, static_cast<size_t>(len));
        if (out.size() > 20) break;
    }
    return out;
}

const Kind kKinds[] = {Kind::Stream, Kind::Mapped, Kind::MappedStream};

// A lone CR is data after LF or CR LF ends, as in "b\rc\n", but as the last byte of the file it
// still ends the line: "a\nb\r" gives "b\n".
TEST(FileReaders, LinesOfMappedAndUnmappedRecords) {
    struct Case {
        const char *what;
        std::string bytes;
        // 0x10000000 drops the empty line after each line: "l1\n\nl2\n\n" reads as "l1\n", "l2\n".
        uint64_t rflags;
        Lines lines;
    } cases[] = {
        {"CR line ends", "a\rb\rc\r", 0, {"a\n", "b\n", "c\n"}},
        {"CR LF first, lone CR later", "a\r\nb\rc\n", 0, {"a\n", "b\rc\n"}},
        {"LF lines, a lone CR as the last byte", "a\nb\r", 0, {"a\n", "b\n"}},
        {"double-space fix", "l1\n\nl2\n\nl3\n\n", 0x10000000, {"l1\n", "l2\n", "l3\n"}},
        {"ends at 0x1A", "a\nb\n\x1arest\n", 0, {"a\n", "b\n"}},
        {"unterminated last line", "a\nb", 0, {"a\n", "b\n"}},
        {"empty", "", 0, {}},
    };
    for (const Case &c : cases)
        for (Kind k : kKinds) {
            Record r(c.bytes, k);
            r.fi()->readhint.rflags |= c.rflags;
            r.fi()->status.lc = 0;
            EXPECT_EQ(all_lines(r.fi()), c.lines) << c.what << " / " << kind_name(k);
            EXPECT_EQ(r.fi()->status.eof, 1) << c.what << " / " << kind_name(k);
            EXPECT_EQ(r.fi()->status.eor, EOR_DATASET) << c.what << " / " << kind_name(k);
            if (c.rflags) {
                EXPECT_TRUE(r.fi()->readhint.rflags & 0x10000000u);
            }
        }
}

TEST(FileReaders, WordsContinuationLinesAndPushBack) {
    for (Kind k : kKinds) {
        Record r("<x a=\"1 2\"> next \"q u\"\nlast", k);
        int len = 0, nl = 0;
        Lines words;
        std::vector<int> newlines;
        while (char *w = ZBgetFileWord(&len, &nl, " \n", nullptr, r.fi())) {
            words.emplace_back(w, static_cast<size_t>(len));
            newlines.push_back(nl);
            if (words.size() > 10) break;
        }
        // The separators are not part of these words, and blanks inside a tag or quotes do not
        // split them.
        EXPECT_EQ(words, (Lines{"<x a=\"1 2\">", "next", "\"q u\"", "last"})) << kind_name(k);
        // 1 marks the first word of a line: the tag opens the first line and "last" the second,
        // while the two words between them follow on the first.
        EXPECT_EQ(newlines, (std::vector<int>{1, 0, 0, 1})) << kind_name(k);
    }
    for (Kind k : kKinds) {
        Record r("a \n+b\n+c\nd\n", k);
        int len = 0;
        char *l = ZBgetFileContinuationLine(&len, r.fi(), '+');
        ASSERT_NE(l, nullptr);
        // The blank before the line end and the "+" both go, so "a ", "+b" and "+c" join to "abc".
        EXPECT_EQ(std::string(l, static_cast<size_t>(len)), "abc\n") << kind_name(k);
        l = ZBgetFileContinuationLine(&len, r.fi(), '+');
        ASSERT_NE(l, nullptr);
        // Seeing that "d" is no continuation took a look at it; it must not be lost.
        EXPECT_EQ(std::string(l), "d\n") << kind_name(k);
        EXPECT_EQ(ZBgetFileContinuationLine(&len, r.fi(), '+'), nullptr);
    }
    for (Kind k : kKinds) {
        Record r("one\r\ntwo\nthree", k);
        r.fi()->status.lc = 0;
        int len = 0;
        std::string first = ZBgetFileLine(&len, r.fi());
        EXPECT_EQ(first, "one\n");
        EXPECT_EQ(ZBpushFileLine(first.c_str(), r.fi(), nullptr, -1), 1);
        // Giving a line back takes it off the line count again.
        EXPECT_EQ(r.fi()->status.lc, 0);
        EXPECT_EQ(all_lines(r.fi()), (Lines{"one\n", "two\n", "three\n"})) << kind_name(k);
        // At the end of the input a line can still be given back, and it comes with a "\n" the
        // file does not have.
        EXPECT_EQ(ZBpushFileLine("three\n", r.fi(), nullptr, -1), 1);
        EXPECT_EQ(all_lines(r.fi()), (Lines{"three\n"})) << kind_name(k);
    }
}

TEST(FileReaders, PushBackOnAPipeUsesTheReadAheadBuffer) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Six bytes fit in the pipe with nobody reading; closing the write end then lets the reader
    // see the end.
    ASSERT_EQ(write(fds[1], "x1\nx2\n", 6), 6);
    close(fds[1]);
    zkit_fileinfo *fi = ZBnewFileInfo(0, nullptr);
    fi->fp = fdopen(fds[0], "rb");
    int len = 0;
    std::string l = ZBgetFileLine(&len, fi);
    EXPECT_EQ(l, "x1\n");
    EXPECT_EQ(ZBpushFileLine(l.c_str(), fi, nullptr, -1), 1);
    // A pipe cannot seek back, so the line has to be kept in memory.
    EXPECT_NE(fi->ahead_buf, nullptr);
    EXPECT_EQ(all_lines(fi), (Lines{"x1\n", "x2\n"}));
    std::fclose(fi->fp);
    fi->fp = nullptr;
    ZBdestroyFileInfo(fi);
}

// A line read and given back reads again as it was, and the lines after
// it keep their ends: a lone CR that ended it does not come back as a line
// feed, which would make later lone CRs data.
TEST(FileReaders, AGivenBackLineKeepsTheLineEndsOfTheFile) {
    struct Case {
        const char *what;
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"lone CR", "a\rb\rc\r", {"a\n", "b\n", "c\n"}},
        {"CR LF, then lone CR as data", "a\r\nb\rc\r\n", {"a\n", "b\rc\n"}},
        {"LF", "a\nb\n", {"a\n", "b\n"}},
        {"no line end", "a", {"a\n"}},
    };
    for (const Case &c : cases) {
        for (int k = 0; k < 4; k++) {
            SCOPED_TRACE(std::string(c.what) + " / " + (k < 3 ? kind_name(kKinds[k]) : "pipe"));
            // Owns the record for the three kinds; with the pipe r stays null and fi is cleaned up
            // below.
            std::unique_ptr<Record> r;
            zkit_fileinfo *fi = nullptr;
            if (k < 3) {
                r = std::make_unique<Record>(c.bytes, kKinds[k]);
                fi = r->fi();
            } else {
                int fds[2];
                ASSERT_EQ(pipe(fds), 0);
                ASSERT_EQ(write(fds[1], c.bytes.data(), c.bytes.size()),
                          static_cast<ssize_t>(c.bytes.size()));
                close(fds[1]);
                fi = ZBnewFileInfo(0, nullptr);
                fi->fp = fdopen(fds[0], "rb");
            }
            int len = 0;
            const char *l = ZBgetFileLine(&len, fi);
            ASSERT_NE(l, nullptr);
            const std::string first(l, static_cast<size_t>(len));
            EXPECT_EQ(first, c.lines[0]);
            // The text ends in "\n" whatever the file had, so the record has to know the real line
            // end itself: "a\n" may stand for "a\r", "a\r\n" or just "a".
            EXPECT_EQ(ZBpushFileLine(first.c_str(), fi, nullptr, -1), 1);
            EXPECT_EQ(all_lines(fi), c.lines);
            if (k == 3) {
                std::fclose(fi->fp);
                fi->fp = nullptr;
                ZBdestroyFileInfo(fi);
            }
        }
    }
}

// The position of an unmapped stream is where reading goes on: a byte the
// line reader looked at after a lone CR, or a line given back, is not yet
// read.
TEST(FileReaders, ThePositionLeavesOutWhatIsGivenBack) {
    struct Case {
        const char *what;
        std::string bytes;
        bool push;  // the first line given back
        // For "ab\r\n" given back the position is 0, though the file's line has 4 bytes and the
        // text 3; taking off the text length would give 1.
        int64_t pos;
    } cases[] = {
        {"lone CR, next byte looked at", "ab\rcd\r", false, 3},
        {"LF", "ab\ncd\n", false, 3},
        {"LF, line given back", "ab\ncd\n", true, 0},
        {"CR LF, line given back", "ab\r\ncd\r\n", true, 0},
        {"lone CR, line given back", "ab\rcd\r", true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record r(c.bytes, Kind::Stream);
        int len = 0;
        const char *l = ZBgetFileLine(&len, r.fi());
        ASSERT_NE(l, nullptr);
        const std::string first(l, static_cast<size_t>(len));
        EXPECT_EQ(first, "ab\n");
        if (c.push) {
            ASSERT_EQ(ZBpushFileLine(first.c_str(), r.fi(), nullptr, -1), 1);
        }
        EXPECT_EQ(ZBtellFile(r.fi()), c.pos);
        // Reading again from there gives what the record gives next.
        const std::string next = c.push ? "ab\n" : "cd\n";
        l = ZBgetFileLine(&len, r.fi());
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(std::string(l, static_cast<size_t>(len)), next);
    }
}

TEST(FileReaders, ByteBlocksAndPositions) {
    for (Kind k : kKinds) {
        Record r("abcdef;ghij", k);
        int len = 0;
        char *b = ZBgetFileBytes(&len, 4, nullptr, r.fi());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::string(b, 4), "abcd");
        EXPECT_EQ(ZBtellFile(r.fi()), 4) << kind_name(k);
        // At most 100 bytes, ending early after the ";", which belongs to the block.
        b = ZBgetFileBytes(&len, 100, ";", r.fi());
        EXPECT_EQ(std::string(b, static_cast<size_t>(len)), "ef;");
        b = ZBgetFileBytes(&len, 100, nullptr, r.fi());
        EXPECT_EQ(std::string(b, static_cast<size_t>(len)), "ghij");
        // A block cut short by the end of the data is returned with eof set; the call after it
        // gives null.
        EXPECT_EQ(r.fi()->status.eof, 1);
        EXPECT_EQ(ZBgetFileBytes(&len, 100, nullptr, r.fi()), nullptr);
        r.fi()->flags &= ~FI_SEEKABLE;
        EXPECT_EQ(ZBtellFile(r.fi()), 0);
    }
}

TEST(FileReaders, BerElementsDefiniteAndIndefinite) {
    // Two nested elements of indefinite length (0x80) around the integer 5; the first 00 00 closes
    // the inner one, the second the outer, which ends the element at 11 bytes.
    const std::string nested("\x30\x80\x30\x80\x02\x01\x05\x00\x00\x00\x00", 11);
    // 0x82 says that two length bytes follow: 01 00 is 256.
    std::string longform("\x04\x82\x01\x00", 4);
    longform += std::string(256, 'v');
    // A tag in several bytes: 81 has its top bit set and goes on, 01 ends it, giving tag number 1
    // * 128 + 1 = 129; then length 1 and the value 07.
    const std::string highTag("\x1f\x81\x01\x01\x07", 5);
    struct Case {
        std::string element;
    } cases[] = {{nested}, {longform}, {highTag}, {std::string("\x05\x00", 2)}};
    for (const Case &c : cases)
        for (Kind k : kKinds) {
            Record r(c.element + "ZZ", k);
            int len = 0;
            char *e = ZBgetFileASNBytes(r.fi(), nullptr, &len);
            ASSERT_NE(e, nullptr) << kind_name(k);
            EXPECT_EQ(std::string(e, static_cast<size_t>(len)), c.element) << kind_name(k);
            char *rest = ZBgetFileBytes(&len, 10, nullptr, r.fi());
            ASSERT_NE(rest, nullptr);
            EXPECT_EQ(std::string(rest, static_cast<size_t>(len)), "ZZ");
        }
    // Ends after the length of the inner integer, before its value.
    Record truncated(std::string("\x30\x80\x02\x01", 4), Kind::Stream);
    int len = 0;
    EXPECT_EQ(ZBgetFileASNBytes(truncated.fi(), nullptr, &len), nullptr);
    EXPECT_EQ(truncated.fi()->status.eof, 1);
    // A length past the limit is refused.
    Record huge(std::string("\x04\x84\x7f\x00\x00\x00", 6), Kind::Stream);
    EXPECT_EQ(ZBgetFileASNBytes(huge.fi(), nullptr, &len), nullptr);
}

// With nested set, inner elements of the same name belong to the outer one, so "<r><r>in</r></r>"
// is one piece. Tags inside comments do not count, and blanks and line ends between elements are
// dropped. With alt1 given and nesting off, the next "<rec" start ends the piece before it.
TEST(FileReaders, XmlElementsWithNestingCommentsAndAlternatives) {
    struct Case {
        const char *what;
        std::string bytes;
        const char *element, *alt1;
        int nested;
        Lines elements;
        std::string rest;
    } cases[] = {
        {"nested", "<r><r>in</r></r>  \n<r>2</r>", "r", nullptr, 1,
         {"<r><r>in</r></r>", "<r>2</r>"}, ""},
        {"comments", "<!-- <r> --><r>a<!-- </r> --></r>\n<s/>", "r", nullptr, 0,
         {"<!-- <r> --><r>a<!-- </r> --></r>"}, "<s/>"},
        {"text at the end", "<r>1</r>tail", "r", nullptr, 0, {"<r>1</r>", "tail"}, ""},
        {"alternative", "<rec id=\"1\">1<rec>2", "rec", "rec", 0, {"<rec id=\"1\">1", "<rec>2"}, ""},
        {"declaration and empty element", "<?xml version=\"1.0\"?>\n<r/>\n", "r", nullptr, 0,
         {"<?xml version=\"1.0\"?>\n<r/>"}, ""},
        {"other element", "<other/>", "r", nullptr, 0, {}, "<other/>"},
    };
    for (const Case &c : cases)
        for (Kind k : kKinds) {
            Record r(c.bytes, k);
            Lines got;
            int len = 0;
            while (char *e = ZBgetFileXMLBytes(r.fi(), c.element, c.alt1, nullptr, nullptr, 0,
                                               c.nested, nullptr, &len)) {
                got.emplace_back(e, static_cast<size_t>(len));
                if (got.size() > 5) break;
            }
            EXPECT_EQ(got, c.elements) << c.what << " / " << kind_name(k);
            // An element of another name gives null and is left in the input, so "<other/>" is
            // still there to read.
            char *rest = ZBgetFileBytes(&len, 100, nullptr, r.fi());
            EXPECT_EQ(rest ? std::string(rest, static_cast<size_t>(len)) : "", c.rest)
                << c.what << " / " << kind_name(k);
        }
}

}  // namespace
