// Hit lists: text files of record locators, one per line ("file:<name>
// <record>", a URL, or a database row).  Reading a hit list reads the
// structure each locator points to; writing one writes where a structure
// came from.  Locators are opened as names from data: a plain regular file,
// and a network URL only while netaccess allows it.
#include "io/zkit_file_int.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <unistd.h>

#include "runtime/zkit_chars.h"
#include "zkit_file.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

// A locator may name another hit list, whose locator there is followed in
// turn (a list that names itself, or lists that name each other, would
// lead on without end): through at most this many lists, else error 175.
constexpr int kMaxNesting = 8;

bool comment(const std::string &l) {
    size_t i = 0;
    while (i < l.size() && zb::is_white(static_cast<unsigned char>(l[i]))) i++;
    return i == l.size() || l[i] == '#';
}

std::string chomp(const char *s, int len) {
    std::string l(s, static_cast<size_t>(len));
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    return l;
}

std::string trimmed(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && zb::is_white(static_cast<unsigned char>(s[b]))) b++;
    while (e > b && zb::is_white(static_cast<unsigned char>(s[e - 1]))) e--;
    return s.substr(b, e - b);
}

bool integer_text(const std::string &s) {
    const std::string t = trimmed(s);
    if (t.empty()) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

// Locator and record number of a line (0: none given); false when the line
// is no locator line.
bool split_locator(const std::string &line, std::string *loc, long *rec) {
    const std::string t = trimmed(line);
    const size_t sp = t.find_first_of(" \t");
    *rec = 0;
    *loc = sp == std::string::npos ? t : t.substr(0, sp);
    if (sp != std::string::npos) {
        if (!integer_text(t.substr(sp + 1))) return false;
        *rec = std::strtol(t.c_str() + sp + 1, nullptr, 10);
    }
    return ZBlooksLikeURL(loc->c_str(), 0) > 0;
}

// The next locator line of a hit list (comments passed over): 1, 0 at the
// end of the input, -1 after error 42 for a line that is no locator.
int next_locator(zkit_fileinfo *fi, std::string *loc, long *rec, ErrorFuncP ef) {
    int len = 0;
    std::string line;
    for (;;) {
        const char *l = ZBgetFileLine(&len, fi);
        if (!l) return 0;
        line = chomp(l, len);
        if (!comment(line)) break;
    }
    if (!split_locator(line, loc, rec)) {
        ZBerror(ef, 42, fi->status.lc, static_cast<long>(fi->status.rc));
        return -1;
    }
    return 1;
}

// The data file the last locator was read from, kept open on the hit list
// (its module data) while the locators that follow name later records of
// it: a list of a file's hits in file order then reads the file once,
// where opening it for every locator would pass over all records before
// each hit again.
struct OpenData {
    std::string name;
    zkit_fileinfo *fi = nullptr;
};

void free_open_data(zkit_fileinfo *fi, int) {
    auto *d = static_cast<OpenData *>(fi->auxdata);
    if (d && d->fi) ZBcloseFile(d->fi, 1);
    delete d;
    fi->auxdata = nullptr;
}

OpenData *open_data(zkit_fileinfo *fi) {
    if (fi->auxdata)
        return fi->auxdata_free_func == free_open_data ? static_cast<OpenData *>(fi->auxdata) : nullptr;
    auto *d = new (std::nothrow) OpenData;
    if (!d) return nullptr;
    fi->auxdata = d;
    fi->auxdata_free_func = free_open_data;
    return d;
}

zkit_chemobj *ens_cell_owner(zkit_ens *ens) { return reinterpret_cast<zkit_chemobj *>(ens); }

const PropValue *valid_cell(zkit_ens *ens, const char *prop, PropAccess *pac) {
    ZBinitPac(pac, nullptr);
    if (!ZBneedValid(ZBPROP(prop), reinterpret_cast<zkit_majorobj *>(ens), nullptr, pac) ||
        pac->slot < 0)
        return nullptr;
    zkit_chemobj *o = ens_cell_owner(ens);
    if (!o->pval || pac->slot >= o->pvslot_alloc) return nullptr;
    return &o->pval[pac->slot];
}

const PropValue *field(const PropAccess &pac, const PropValue *cell, const char *name) {
    const int64_t i = ZBgetNamedCompoundFieldIndex(pac.ps, name);
    if (i < 0 || !cell->c.fields) return nullptr;
    return &cell->c.fields[i];
}

}  // namespace

extern "C" {

int ZBcheckHitFile(zkit_fileinfo *fi) try {
    if (!fi) return 0;
    int valid = 0, len = 0;
    while (const char *l = ZBgetFileCheckLine(&len, fi)) {
        const std::string line = chomp(l, len);
        if (comment(line)) continue;
        std::string loc;
        long rec = 0;
        if (!split_locator(line, &loc, &rec)) return 0;
        if (++valid == 5) return 1;
    }
    return valid > 0 ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBcheckHitFile", nullptr);
    return 0;
}

int ZBskipHitFile(zkit_fileinfo *fi, ErrorFuncP ef, int, zkit_fileinfo *copy) try {
    if (!fi) return 0;
    int len = 0;
    for (;;) {
        const char *l = ZBgetFileLine(&len, fi);
        if (!l) break;
        const std::string line = chomp(l, len);
        if (copy) ZBwriteFileLine(line.c_str(), copy, 0, ef);
        if (comment(line)) continue;
        fi->status.rc++;
        fi->status.eor = EOR_ENS;
        fi->status.error = 0;
        return 1;
    }
    if (fi->status.eof) {
        fi->status.eor = EOR_DATASET;
        return 0;
    }
    fi->status.error = 1;
    ZBerror(ef, 29, fi->status.lc, static_cast<long>(fi->status.rc) - 1);
    return 0;
} catch (...) {
    zkit::report_exception("ZBskipHitFile", ef);
    return 0;
}

int ZBreadHitFile(zkit_fileinfo *fi, zkit_ens *ens, ErrorFuncP ef) try {
    if (!fi || !ens) return 0;
    std::string loc;
    long rec = 0;
    if (next_locator(fi, &loc, &rec, ef) <= 0) return 0;
    // The locator's record is read: it counts whether it could be had or
    // not.  (One that is not counted leaves the record reader to pass over
    // a record of its own after the failure, which here is the next
    // locator's: that structure would be lost.)
    auto counted = [fi](int r) {
        fi->status.eor = EOR_ENS;
        fi->status.rc++;
        return r;
    };
    zkit_fileinfo *sub = nullptr;
    OpenData *kept = open_data(fi);
    // The list or data file open at the moment is closed on every way out
    // but the one that keeps the data file for the next locator.
    auto close_sub = [&sub, kept] {
        if (sub) ZBcloseFile(sub, 1);
        if (kept && kept->fi == sub) kept->fi = nullptr;
        sub = nullptr;
    };
    zkit::ScopeExit closed(close_sub);
    for (int lists = 1;; lists++) {
        if (kept && kept->fi && rec > 0 && static_cast<unsigned long>(rec) >= kept->fi->status.rc &&
            kept->name == loc) {
            sub = kept->fi;
        } else {
            sub = ZBopenFile(loc.c_str(), "r", nullptr, ZB_OPEN_DATANAME, ef);
            if (!sub) return counted(0);
        }
        if (rec > 0 && !ZBpositionFile(sub, static_cast<unsigned long>(rec), ef)) {
            close_sub();
            return counted(0);
        }
        if (sub->fmt != FILE_HIT) break;
        // Another hit list (list lists + 1): its locator there names the
        // record.
        int next = -1;
        if (lists >= kMaxNesting)
            ZBerror(ef, 175);
        else if ((next = next_locator(sub, &loc, &rec, ef)) == 0)
            ZBerror(ef, 26, "read function");
        close_sub();
        if (next <= 0) return counted(0);
    }
    zkit_ens *target = ens;
    zkit_reaction *rx = ens->x ? reinterpret_cast<zkit_reaction *>(ens->x->father) : nullptr;
    const int r = ZBnextRecord(sub, ens->d, rx, ef, &target);
    if (r && kept && !sub->status.error) {
        if (kept->fi && kept->fi != sub) ZBcloseFile(kept->fi, 1);
        kept->fi = sub;
        kept->name = loc;
        sub = nullptr;
    }
    close_sub();
    return counted(r);
} catch (...) {
    zkit::report_exception("ZBreadHitFile", ef);
    return 0;
}

int ZBwriteHitFile(zkit_fileinfo *fi, void *object, ErrorFuncP ef) try {
    if (!fi || !object) return 0;
    zkit_ens *ens = static_cast<zkit_ens *>(object);
    // The header goes out once per output file, before its first line.
    if (fi->status.rc < 2 && fi->headersize == 0) {
        time_t now = time(nullptr);
        struct tm tm;
        char when[64] = "";
        if (localtime_r(&now, &tm)) asctime_r(&tm, when);
        std::string w = trimmed(when);
        char host[256] = "";
        gethostname(host, sizeof host - 1);
        const char *user = ZBgetUsername();
        if (!ZBoutputMultiLine(fi, 0, "# ZORBEK database hitlist %s %s %s", w.c_str(), user ? user : "",
                               host))
            return 0;
        fi->headersize = 1;
    }
    PropAccess pac;
    if (const PropValue *c = valid_cell(ens, "E_DBASE", &pac)) {
        const PropValue *h = field(pac, c, "host"), *p = field(pac, c, "port"),
                        *d = field(pac, c, "database"), *t = field(pac, c, "table"),
                        *o = field(pac, c, "oid");
        if (h && p && d && t && o) {
            if (!ZBoutputMulti(fi, 0, "postgres://%s:%ld/%s/%s/%ld 1\n", h->S.s ? h->S.s : "",
                               static_cast<long>(p->l), d->S.s ? d->S.s : "", t->S.s ? t->S.s : "",
                               static_cast<long>(o->l)))
                return 0;
            fi->status.rc++;
            return 1;
        }
    }
    if (const PropValue *c = valid_cell(ens, "E_URL", &pac)) {
        if (c->S.s && *c->S.s) {
            if (!ZBoutputMultiLine(fi, 0, "%s 1", trimmed(c->S.s).c_str())) return 0;
            fi->status.rc++;
            return 1;
        }
    }
    if (const PropValue *c = valid_cell(ens, "E_FILE", &pac)) {
        const PropValue *n = field(pac, c, "name"), *r = field(pac, c, "frec");
        if (n && r && n->S.s) {
            if (!ZBoutputMultiLine(fi, 0, "file:%s %ld", n->S.s, static_cast<long>(r->l))) return 0;
            fi->status.rc++;
            return 1;
        }
    }
    (void)ef;
    return 0;
} catch (...) {
    zkit::report_exception("ZBwriteHitFile", ef);
    return 0;
}

int ZBcheckMailbox(zkit_fileinfo *) { return 0; }
int ZBskipMailbox(zkit_fileinfo *, ErrorFuncP, int, zkit_fileinfo *) { return 0; }
int ZBreadMailbox(zkit_fileinfo *, zkit_ens *, ErrorFuncP) { return 0; }
int ZBwriteMailbox(zkit_fileinfo *, void *, ErrorFuncP) { return 0; }

}  // extern "C"
