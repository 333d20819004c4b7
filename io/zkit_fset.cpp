// File sets: several files read as one record stream through a master
// record.  Reading, skipping, positioning and the end-of-input test on a
// master work through the current member and move on to the next one when
// a member is exhausted; record and line numbers of the master count on
// across members.
#include "io/zkit_file_int.h"

#include "runtime/zkit_global_int.h"
#include "zorbek.h"

#include <cstring>

namespace {

using zbfile::kTraceFileio;
constexpr int kOptDataName = 0x800;
constexpr int kErrMemory = 1;
constexpr int kErrEOF = 26;
constexpr int kErrNoMoreFiles = 188;

// Sets both end marks together. on_members clears eof again and copies the member's eor whenever a
// later step succeeds.
void mark_end(zkit_fileinfo *master) {
    master->status.eof = 1;
    master->status.eor = EOR_DATASET;
}

// Runs one step on the current readable member and adds what it consumed
// to the master's counters.  step returns the member's own result.
template <typename Step>
int on_members(zkit_fileinfo *master, ErrorFuncP ef, Step step) {
    // Each pass has one of four outcomes: success returns 1, a failure short of the member's end
    // returns 0 with the master's error set, no readable member left marks the master's end, and a
    // member at its end leads to another pass on the next one.
    for (;;) {
        zkit_fileinfo *m = ZBnextReadableFileFromSet(master, nullptr);
        if (!m) {
            mark_end(master);
            ZBerror(ef, kErrEOF, "file set");
            return 0;
        }
        // A member's counters belong to that member, so only their growth during the step goes to
        // the master: a member going from 1 to 2 takes a master at 5 to 6. The growth is added
        // before the result is looked at, so lines consumed by a failing step count too.
        const unsigned long rc0 = m->status.rc;
        const long lc0 = m->status.lc;
        const int ok = step(m);
        master->status.rc += m->status.rc - rc0;
        master->status.lc += m->status.lc - lc0;
        if (ok) {
            master->status.eor = m->status.eor;
            master->status.eof = 0;
            master->status.error = 0;
            return 1;
        }
        if (!m->status.eof) {
            master->status.error = 1;
            return 0;
        }
    }
}

// Going back to a record already passed: the member holding it is found
// from the records the members before it gave (they were read to their
// ends) and positioned through its own register, so that the members
// before it are not read again.  False, with nothing of the master
// changed, where that cannot be done (the set is then rewound and read
// from its start).
bool set_back(zkit_fileinfo *master, unsigned long recno) {
    FileSetP set = master->fileset;
    unsigned long before = 0;
    long lines = 0;
    // rc is the number of the next record, so a member read to its end with rc 4 gave 3 records.
    // Looking for record 5, the walk passes that member (5 > 0 + 3), sets before to 3 and asks the
    // next member for its own record 2.
    for (int i = 0; i <= set->curslot && i < set->nfiles; i++) {
        zkit_fileinfo *m = set->fi[i];
        // An earlier member that is not at its end has an unknown record count, and rc 0 would
        // wrap around in the unsigned subtraction below.
        if (!m || (i < set->curslot && !m->status.eof) || m->status.rc == 0) return false;
        const unsigned long count = m->status.rc - 1;
        if (recno > before + count) {
            before += count;
            lines += m->status.lc;
            continue;
        }
        const unsigned long local = recno - before;
        // The local record must already be in the member's register. The master and curslot are
        // written only once the positioning has succeeded, which keeps the fallback in
        // set_position possible.
        if (!m->positions || local > m->npositions_known || !ZBpositionFile(m, local, nullptr)) return false;
        ZBtrace(kTraceFileio, 0, "position file set index %d record %lu", i, local);
        // Members after this slot may still stand at their ends from the earlier reading;
        // ZBnextReadableFileFromSet rewinds each one as it enters it.
        set->curslot = i;
        master->status.rc = recno;
        master->status.lc = lines + m->status.lc;
        master->status.eor = m->status.eor;
        master->status.eof = 0;
        master->status.error = 0;
        return true;
    }
    return false;
}

}  // namespace

namespace zbfile {

namespace {
// A depth count rather than a flag, so that nested scopes work, and one per thread, so that an
// open on another thread is not affected.
thread_local int member_opens = 0;
}  // namespace

SetMemberOpen::SetMemberOpen() { ++member_opens; }
SetMemberOpen::~SetMemberOpen() { --member_opens; }
bool opening_set_member() { return member_opens > 0; }

namespace {
thread_local int made_opens = 0;
}  // namespace

MadeFileOpen::MadeFileOpen() { ++made_opens; }
MadeFileOpen::~MadeFileOpen() { --made_opens; }
bool opening_made_file() { return made_opens > 0; }

// Members carry the fileset link too, so a set pointer alone does not make a master; the set must
// also name this file as its fimaster.
bool is_set_master(const zkit_fileinfo *fi) { return fi && fi->fileset && fi->fileset->fimaster == fi; }

int set_next_record(zkit_fileinfo *master, zkit_control *list, zkit_reaction *reaction,
                    ErrorFuncP ef, zkit_ens **ens) {
    // The caller's value is put back before each member is tried, so that nothing left in *ens by
    // a member that had run out reaches the call on the next.
    zkit_ens *callers = *ens;
    return on_members(master, ef, [&](zkit_fileinfo *m) {
        *ens = callers;
        return ZBnextRecord(m, list, reaction, ef, ens);
    });
}

int set_skip(zkit_fileinfo *master, ErrorFuncP ef, int report, zkit_fileinfo *copyfile) {
    return on_members(master, report ? ef : nullptr,
                      [&](zkit_fileinfo *m) { return ZBskipFile(m, nullptr, 0, copyfile); });
}

int set_position(zkit_fileinfo *master, unsigned long recno, ErrorFuncP ef) {
    // Going back tries set_back first and rewinds the set only if that fails. With rc 8 and recno
    // 3, a rewind is followed by skips until rc is 3; after set_back rc already equals recno and
    // the loop does nothing.
    if (recno < master->status.rc && !set_back(master, recno) && !ZBrewindFile(master, 0, ef)) return 0;
    while (master->status.rc < recno)
        if (!set_skip(master, ef, 1, nullptr)) return 0;
    return 1;
}

zkit_fileinfo *set_eof_check(zkit_fileinfo *master, int mark, ErrorFuncP ef, int *switched) {
    // The slot is noted before the loop because the call below may move on; switched is written
    // only when a member with more input is found.
    const int slot = master->fileset->curslot;
    for (;;) {
        zkit_fileinfo *m = ZBnextReadableFileFromSet(master, nullptr);
        if (!m) break;
        if (ZBfileEOFCheck(m, 1, nullptr, nullptr)) {
            if (switched) *switched = master->fileset->curslot != slot;
            return m;
        }
    }
    // Without mark the master's status stays as it was, although curslot may have advanced.
    if (mark) mark_end(master);
    ZBerror(ef, kErrEOF, "file set");
    return nullptr;
}

}  // namespace zbfile

extern "C" {

FileSetP ZBnewFileSet(int capacity, ErrorFuncP ef) {
    if (capacity <= 0) capacity = 10;
    auto *set = static_cast<zkit_fileset *>(ZBcalloc(sizeof(zkit_fileset)));
    if (set) set->fi = static_cast<zkit_fileinfo **>(ZBcalloc(sizeof(zkit_fileinfo *) * static_cast<size_t>(capacity)));
    if (!set || !set->fi) {
        ZBfree(set);
        ZBerror(ef, kErrMemory);
        return nullptr;
    }
    set->nfilesalloc = capacity;
    return set;
}

int ZBdeleteFileSet(FileSetP set, int closemembers, ContextP memctx) {
    if (!set) return 0;
    // The links are cut before any member is closed, so that a member being closed no longer leads
    // back to a set that is half taken down. The master is only detached, not closed.
    if (set->fimaster && set->fimaster->fileset == set) set->fimaster->fileset = nullptr;
    set->fimaster = nullptr;
    for (int i = 0; i < set->nfiles && set->fi[i]; i++) {
        zkit_fileinfo *m = set->fi[i];
        set->fi[i] = nullptr;
        m->fileset = nullptr;
        if (closemembers) ZBcloseFile(m, 1);
    }
    ZBcontextFree(set->fi, memctx);
    ZBcontextFree(set, memctx);
    return 1;
}

// With open 0 the slot is filled with null and the name is not used; otherwise the file is opened
// first and joins the set only once there is room for it.
int ZBappendFileSet(FileSetP set, const char *name, int open, ErrorFuncP ef) {
    if (!set) return 0;
    zkit_fileinfo *m = nullptr;
    if (open) {
        if (!name) return 0;
        zbfile::SetMemberOpen member;
        m = ZBopenFile(name, "r", nullptr, kOptDataName, ef);
        if (!m) return 0;
    }
    if (set->nfiles >= set->nfilesalloc) {
        const int n = set->nfilesalloc + 10;
        auto *grown = static_cast<zkit_fileinfo **>(
            ZBrealloc(set->fi, sizeof(zkit_fileinfo *) * static_cast<size_t>(n)));
        if (!grown) {
            if (m) ZBcloseFile(m, 0);
            ZBerror(ef, kErrMemory);
            return 0;
        }
        // Reallocation does not clear the added slots. The 10 here must match the growth above:
        // going from 10 to 20 clears slots 10 to 19.
        std::memset(grown + set->nfilesalloc, 0, sizeof(zkit_fileinfo *) * 10);
        set->fi = grown;
        set->nfilesalloc = n;
    }
    set->fi[set->nfiles++] = m;
    if (m) m->fileset = set;
    return 1;
}

// Removing the master deletes the set and closes its members; removing a member only unlinks it
// and leaves it open for the caller.
int ZBremoveFromFileSet(zkit_fileinfo *fi) {
    if (!fi || !fi->fileset) return 0;
    FileSetP set = fi->fileset;
    if (set->fimaster == fi) {
        ZBdeleteFileSet(set, 1, nullptr);
        return 1;
    }
    int at = -1;
    for (int i = 0; i < set->nfiles; i++)
        if (set->fi[i] == fi) at = i;
    if (at < 0) return 0;
    for (int i = at; i + 1 < set->nfiles; i++) set->fi[i] = set->fi[i + 1];
    set->fi[--set->nfiles] = nullptr;
    // Keeps curslot on the same member after the shift: with curslot 2, removing slot 0 gives 1.
    // If the current member itself goes, curslot names its successor, or equals nfiles when there
    // is none, which ZBnextReadableFileFromSet reports as no more files.
    if (set->curslot > at) set->curslot--;
    fi->fileset = nullptr;
    // The set is freed along with its last member, so a caller's set pointer must not be used
    // after that.
    if (set->nfiles == 0) ZBdeleteFileSet(set, 0, nullptr);
    return 1;
}

zkit_fileinfo *ZBnextReadableFileFromSet(zkit_fileinfo *fi, ErrorFuncP ef) {
    if (!fi || !fi->fileset) return nullptr;
    FileSetP set = fi->fileset;
    for (;;) {
        if (set->curslot < 0 || set->curslot >= set->nfiles) {
            ZBerror(ef, kErrNoMoreFiles);
            return nullptr;
        }
        zkit_fileinfo *m = set->fi[set->curslot];
        if (!m) return nullptr;
        if (!m->status.eof) return m;
        // curslot stays on the last member instead of running past it, so set_back can still walk
        // the members and ZBgetRealFileInfoP still finds one.
        if (set->curslot == set->nfiles - 1) {
            ZBerror(ef, kErrNoMoreFiles);
            return nullptr;
        }
        set->curslot++;
        // Without the rewind, an end mark left from an earlier pass would make the loop skip this
        // member.
        if (zkit_fileinfo *next = set->fi[set->curslot]) ZBrewindFile(next, 0, nullptr);
    }
}

// Any file that is not a master, null included, comes back unchanged; a master gives its current
// member, or null if the slot is empty or out of range.
zkit_fileinfo *ZBgetRealFileInfoP(zkit_fileinfo *fi) {
    if (!zbfile::is_set_master(fi)) return fi;
    FileSetP set = fi->fileset;
    return set->curslot >= 0 && set->curslot < set->nfiles ? set->fi[set->curslot] : nullptr;
}

}  // extern "C"
