// Raw character input of file records over stdio, gzip and memory maps;
// line reading from plain streams.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zb_propslots.h"
#include "zorbek.h"

namespace {

// Checks how a zkit_fileinfo hands out characters, lines and words when the same bytes reach it
// through a FILE, a gzFile or a memory block, and how FileBuffer and the helpers on a bare FILE
// treat text. Input fills in a fresh record for one source, and a test pulls from in.fi() until
// the end is reported. globcontrol outlives a test, so the waiting test sets the fields it changes
// back to zero.
enum class Source { Stdio, Gzip, Map };
const char *source_name(Source s) {
    return s == Source::Stdio ? "stdio" : s == Source::Gzip ? "gzip" : "mmap";
}

// A record reading the given bytes from one source; the files live in a
// directory of their own that goes with the fixture.
class Input {
public:
    Input(const std::string &bytes, Source src) : bytes_(bytes) {
        fi_ = ZBnewFileInfo(0, nullptr);
        char dir[] = "/tmp/zbfreadXXXXXX";
        dir_ = mkdtemp(dir) ? dir : "";
        path_ = dir_ + "/input";
        if (src == Source::Map) {
            // The map points into the member copy, since the argument may be a temporary. Empty
            // input still gets a non-null address, with length 0.
            fi_->mapaddr = bytes_.empty() ? nullptr : &bytes_[0];
            if (!fi_->mapaddr) fi_->mapaddr = const_cast<char *>("");
            fi_->maplen = bytes_.size();
            fi_->mapptr = fi_->mapaddr;
            return;
        }
        if (src == Source::Gzip) {
            gzFile g = gzopen(path_.c_str(), "wb");
            gzwrite(g, bytes_.data(), static_cast<unsigned>(bytes_.size()));
            gzclose(g);
        } else {
            FILE *w = std::fopen(path_.c_str(), "wb");
            std::fwrite(bytes_.data(), 1, bytes_.size(), w);
            std::fclose(w);
        }
        fi_->fp = std::fopen(path_.c_str(), "rb");
        // gzclose closes the descriptor it was given and fclose that of fp, so each needs its own.
        // The duplicate shares the file offset, still 0 as nothing was read through fp.
        if (src == Source::Gzip) fi_->gzfile = reinterpret_cast<struct gzFile_s *>(
                                     gzdopen(dup(fileno(fi_->fp)), "rb"));
    }
    ~Input() {
        if (fi_->gzfile) gzclose(reinterpret_cast<gzFile>(fi_->gzfile));
        if (fi_->fp) std::fclose(fi_->fp);
        // The map belongs to bytes_ and the streams are closed, so ZBdestroyFileInfo must not find
        // them set.
        fi_->gzfile = nullptr;
        fi_->fp = nullptr;
        fi_->mapaddr = fi_->mapptr = nullptr;
        ZBdestroyFileInfo(fi_);
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    zkit_fileinfo *fi() { return fi_; }
    const std::string &path() const { return path_; }

private:
    std::string bytes_;
    std::string dir_, path_;
    zkit_fileinfo *fi_;
};

std::vector<std::string> lines_of(zkit_fileinfo *fi) {
    std::vector<std::string> out;
    int len = 0;
    while (char *l = ZBgetRawFileLine(fi, &len, 0)) {
        out.emplace_back(l, static_cast<size_t>(len));
        // Stops at 21 lines, so a reader that misses its end fails the comparison instead of
        // looping.
        if (out.size() > 20) break;
    }
    return out;
}

using Lines = std::vector<std::string>;

// The first line end met settles what a lone CR means: in "a\rb\nc\n" it ends a line, in
// "a\nb\rc\n" it is data. Lines come back ending in one "\n", even a last line that had none.
TEST(RawInput, LinesOfEverySource) {
    struct Case {
        const char *what;
        std::string bytes;
        Lines stdio;  // plain stdio
        Lines other;  // gzip and memory map (empty: as stdio)
    } cases[] = {
        {"CR LF", "a\r\nb\r\n", {"a\n", "b\n"}, {}},
        {"lone CR after LF lines", "a\nb\rc\n", {"a\n", "b\rc\n"}, {}},
        {"CR only", "a\rb\rc\r", {"a\n", "b\n", "c\n"}, {}},
        {"last line without end", "a\nlast", {"a\n", "last\n"}, {}},
        {"Ctrl-Z after a line end", std::string("a\n\x1a\nb\n"), {"a\n"},
         {"a\n", "\x1a\n", "b\n"}},
        {"Ctrl-Z inside a line", std::string("a\x1a" "b\n"), {"a\x1a" "b\n"}, {}},
        {"empty", "", {}, {}},
        {"lone CR before any LF", "a\rb\nc\n", {"a\n", "b\n", "c\n"}, {}},
        {"NUL late in a line", std::string("abcdefghij\0k\nl\n", 15),
         {std::string("abcdefghij\0k\n", 13), "l\n"}, {}},
        {"0x80 late in a line", "abcdefghi\x80\nz\n", {"abcdefghi\x80\n", "z\n"}, {}},
        {"long line", std::string(10000, 'x') + "\ny\n", {std::string(10000, 'x') + "\n", "y\n"},
         {}},
        {"CR LF then plain lines", "a\r\nb\nc\r\n", {"a\n", "b\n", "c\n"}, {}},
    };
    for (const Case &c : cases)
        for (Source s : {Source::Stdio, Source::Gzip, Source::Map}) {
            Input in(c.bytes, s);
            // Only the Ctrl-Z at a line start has a second list: stdio input ends there, while
            // gzip and map input return it as the line "\x1a\n" and go on.
            const Lines &want = s == Source::Stdio || c.other.empty() ? c.stdio : c.other;
            EXPECT_EQ(lines_of(in.fi()), want) << c.what << " / " << source_name(s);
            // The end stays the end (a Ctrl-Z ends stdio input for this call).
            if (c.bytes.find('\x1a') == std::string::npos) {
                EXPECT_EQ(ZBgetRawFileLine(in.fi(), nullptr, 0), nullptr) << c.what;
            }
        }
}

// A word keeps the separator that ended it, as in "one ", and after ";" the CR LF too. The ">" of
// a tag ends its word by itself, so the blank after it opens the next, " x".
TEST(RawInput, WordsKeepAngleBracketsAndQuotesTogether) {
    struct Case {
        std::string bytes;
        Lines words;
    } cases[] = {
        {"<a b=\"c d\"> x", {"<a b=\"c d\">", " x"}},
        {"\"a b\" c", {"\"a b\" ", "c"}},
        {"one two", {"one ", "two"}},
        {"end;\r\nnext", {"end;\r\n", "next"}},
    };
    for (const Case &c : cases)
        for (Source s : {Source::Stdio, Source::Gzip, Source::Map}) {
            Input in(c.bytes, s);
            Lines got;
            int len = 0;
            while (char *w = ZBgetRawFileWord(in.fi(), &len, " ", ";", 0)) {
                got.emplace_back(w, static_cast<size_t>(len));
                if (got.size() > 10) break;
            }
            EXPECT_EQ(got, c.words) << c.bytes << " / " << source_name(s);
        }
    Input in("a\r\nb\r\n", Source::Stdio);
    in.fi()->status.lc = 0;
    while (ZBgetRawFileWord(in.fi(), nullptr, " \n", "", 0)) {
    }
    // Each CR LF pair counts as one line, so two pairs give 2 and not 4.
    EXPECT_EQ(in.fi()->status.lc, 2);
}

TEST(RawInput, PushBacksComeBackLastFirstBeyondTen) {
    for (Source s : {Source::Stdio, Source::Gzip, Source::Map}) {
        Input in("xyz", s);
        EXPECT_EQ(ZBgetFileChar(in.fi(), 0), 'x');
        const std::string pushed = "abcdefghijk";  // eleven bytes
        // fp is null for the map source; the push-back must work there without a stream.
        for (char c : pushed) EXPECT_EQ(ZBungetFileChar(in.fi(), in.fi()->fp, c), 1);
        std::string back;
        for (size_t i = 0; i < pushed.size(); i++) back += static_cast<char>(ZBgetFileChar(in.fi(), 0));
        EXPECT_EQ(back, "kjihgfedcba") << source_name(s);
        EXPECT_EQ(ZBgetFileChar(in.fi(), 0), 'y') << source_name(s);
    }
}

TEST(RawInput, ReadAheadBytesComeFirstAndTakeTheirPushBack) {
    Input in("rest", Source::Stdio);
    unsigned char ahead[] = "AB";
    in.fi()->ahead_buf = nullptr;  // not owned by the record here
    in.fi()->ahead_rptr = ahead;
    // One past the last unread byte: the NUL closing the array is left out, so "r" from the file
    // follows "B".
    in.fi()->ahead_wptr = ahead + 2;
    EXPECT_EQ(ZBgetFileChar(in.fi(), 0), 'A');
    EXPECT_EQ(ZBgetFileChar(in.fi(), 0), 'B');
    EXPECT_EQ(ZBgetFileChar(in.fi(), 0), 'r');
    // ahead goes out of scope before in does, so the record must let go of it first.
    in.fi()->ahead_rptr = in.fi()->ahead_wptr = nullptr;
}

// Padding ends a group but not the body: "QQ==QUI=" gives "A" and then "AB". Line ends may fall
// inside a group, as in "QU\nJD".
TEST(RawInput, Base64BodiesEndGroupsAtPadding) {
    struct Case {
        std::string body, bytes;
    } cases[] = {
        {"QUJD", "ABC"},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QU\nJD\r\nRA==\n", "ABCD"},
        {"QQ==QUI=", "AAB"},
        {"Q-UJD", "ABC"},  // "-" is no digit here
    };
    for (const Case &c : cases) {
        Input in(c.body, Source::Stdio);
        in.fi()->maildata.encoding = MAILENCODING_BASE64;
        std::string got;
        for (int ch; (ch = ZBgetFileChar(in.fi(), 0)) >= 0 && got.size() < 16;) got += static_cast<char>(ch);
        EXPECT_EQ(got, c.bytes) << c.body;
    }
}

TEST(RawInput, WaitingStopsAtTheInterruptFlagAndTheLimit) {
    Input in("", Source::Stdio);
    globcontrol.interruptflag = 1;
    EXPECT_EQ(ZBgetFileChar(in.fi(), 1), -1);
    globcontrol.interruptflag = 0;
    globcontrol.filewaitlimit = 1;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ZBgetFileChar(in.fi(), 1), -1);
    const auto waited = std::chrono::steady_clock::now() - t0;
    globcontrol.filewaitlimit = 0;
    // Loose bounds: the read has to wait for real, yet come back in reasonable time on a busy
    // machine.
    EXPECT_GE(waited, std::chrono::milliseconds(400));
    EXPECT_LT(waited, std::chrono::seconds(5));
    // A writer appending while the reader waits is followed.
    FILE *w = std::fopen(in.path().c_str(), "ab");
    std::fputs("z", w);
    std::fclose(w);
    globcontrol.filewaitlimit = 3;
    // The same FILE has already reported its end, and still has to deliver the byte added since.
    EXPECT_EQ(ZBgetFileChar(in.fi(), 1), 'z');
    globcontrol.filewaitlimit = 0;
}

TEST(FileBufferText, QuotedPrintableAndAppending) {
    struct Case {
        const char *in, *out;
    } cases[] = {{"=41=42", "AB"}, {"AB=", "AB"}, {"x=4", "x"}, {"a=3dB=3D", "a=B="},
                 {"=ZZ", "=ZZ"}, {"plain", "plain"}};
    FileBuffer fb;
    ZBinitFileBuffer(&fb);
    for (const Case &c : cases) {
        ZBresetFileBuffer(&fb);
        ASSERT_EQ(ZBappendFileBuffer(&fb, c.in, -1), 1);
        // A trailing "=" or a cut-off "=4" is dropped, while "=ZZ", which is no hex pair, stays as
        // it is.
        EXPECT_EQ(ZBtranslateFileBuffer(&fb, 0, MAILENCODING_QUOTED), 1);
        EXPECT_STREQ(fb.buf, c.out) << c.in;
        // ptr has to move back with the shortened text and stand on its closing NUL.
        EXPECT_EQ(fb.ptr, fb.buf + std::strlen(c.out));
    }
    ZBresetFileBuffer(&fb);
    ZBappendFileBuffer(&fb, "=41", -1);
    ZBtranslateFileBuffer(&fb, 0, MAILENCODING_BASE64);
    EXPECT_STREQ(fb.buf, "=41");
    ZBresetFileBuffer(&fb);
    const std::string big(20000, 'q');
    ASSERT_EQ(ZBappendFileBuffer(&fb, big.c_str(), 12345), 1);
    ASSERT_EQ(ZBappendFileBuffer(&fb, "end", -1), 1);
    ASSERT_EQ(ZBappendFileBuffer(&fb, nullptr, 5), 1);
    // 12345 bytes of the 20000, then 3 up to the NUL of "end", then nothing for the null text:
    // 12348.
    EXPECT_EQ(std::strlen(fb.buf), 12348u);
    EXPECT_EQ(fb.ptr - fb.buf, 12348);
    ZBfreeFileBuffer(&fb);
}

TEST(PlainStreams, LinesRawAndNotRawOfOneCrLfFile) {
    Input in("a\r\nb\r\n\r\nc", Source::Stdio);
    FileBuffer fb;
    ZBinitFileBuffer(&fb);
    Lines raw, cooked;
    while (char *l = ZBgetFPLine(in.fi()->fp, 1, &fb)) raw.emplace_back(l);
    // The first loop read to the end; rewind also clears the end-of-file state.
    std::rewind(in.fi()->fp);
    while (char *l = ZBgetFPLine(in.fi()->fp, 0, &fb)) cooked.emplace_back(l);
    // Raw lines keep their CR LF and a last line without an end; otherwise CR LF becomes "\n" and
    // the last line gains one.
    EXPECT_EQ(raw, (Lines{"a\r\n", "b\r\n", "\r\n", "c"}));
    EXPECT_EQ(cooked, (Lines{"a\n", "b\n", "\n", "c\n"}));
    std::rewind(in.fi()->fp);
    ZBresetFileBuffer(&fb);
    EXPECT_STREQ(ZBappendFPFile(in.fi()->fp, &fb), "a\nb\n\nc\n");
    ZBfreeFileBuffer(&fb);

    Input z(std::string("x\n\x1ay\n"), Source::Stdio);
    // fb was freed above and is set up again before reuse.
    ZBinitFileBuffer(&fb);
    EXPECT_STREQ(ZBgetFPLine(z.fi()->fp, 0, &fb), "x\n");
    // Ctrl-Z at a line start ends the stream, so the "y" behind it is not returned.
    EXPECT_EQ(ZBgetFPLine(z.fi()->fp, 0, &fb), nullptr);
    ZBfreeFileBuffer(&fb);
}

TEST(PlainStreams, WholeStreamIntoOneString) {
    std::string bytes;
    for (int i = 0; i < 30000; i++) bytes += static_cast<char>('a' + i % 26);
    // Size 0 is a success too: a non-null string holding just the NUL, with length 0.
    for (size_t n : {size_t(0), size_t(5), size_t(8192), bytes.size()}) {
        Input in(bytes.substr(0, n), Source::Stdio);
        int len = -1;
        char *s = ZBreadFileIntoString(in.fi()->fp, &len);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(len, static_cast<int>(n));
        EXPECT_EQ(std::string(s, static_cast<size_t>(len)), bytes.substr(0, n));
        EXPECT_EQ(s[len], '\0');
        ZBfree(s);
    }
}

// A stream longer than an int counts fails with error 175, before anything
// is allocated for a file known that long; it never gives a length wrapped
// round (sparse files: nothing of them is on the disk).
TEST(PlainStreams, StreamPastTheIntRangeFails) {
    const char *tmp = ZBgetCurrentTmpDir(nullptr);
    ASSERT_NE(tmp, nullptr);
    // 2^31 is one more than an int holds; 2^32 + 5 cut to 32 bits would look like a valid length
    // of 5.
    for (const uint64_t size : {uint64_t{1} << 31, (uint64_t{1} << 32) + 5}) {
        SCOPED_TRACE(size);
        std::string path = std::string(tmp) + "/zbbigXXXXXX";
        const int fd = mkstemp(&path[0]);
        ASSERT_GE(fd, 0);
        // Without a name the file goes away with its descriptor, also when an assertion leaves the
        // test early.
        unlink(path.c_str());
        if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
            close(fd);
            GTEST_SKIP() << "no sparse files here";
        }
        FILE *fp = fdopen(fd, "rb");
        ASSERT_NE(fp, nullptr);
        zbtest_last_error();
        // A marker: a failed read must leave the caller's length untouched.
        int len = -7;
        char *s = ZBreadFileIntoString(fp, &len);
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(len, -7);
        EXPECT_EQ(zbtest_last_error(), 175);
        ZBfree(s);
        std::fclose(fp);
    }
}

}  // namespace
