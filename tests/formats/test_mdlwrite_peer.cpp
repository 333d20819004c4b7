// Molfile round trips over the V2000 files of other toolkits: every record
// read, written and read again keeps what the reader stored; a second
// round trip writes the same bytes apart from the program line; the
// written lines keep the fixed columns of the format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "zb_peerdata.h"
#include "tests/support/zb_mdlsink.h"
#include "tests/support/zb_molbuild.h"
#include "zorbek.h"

namespace {

using zbmdl::MemReader;
using zbmdl::O;
using zbmdl::Sink;

// The files of the reader's peer table that read without an error.
std::vector<std::string> readable_files() {
    std::ifstream in(std::string(ZB_SOURCE_DIR) + "/tests/data/peer-mdl.tsv");
    std::map<std::string, bool> bad;
    std::vector<std::string> order;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::string file, kind;
        int rec = 0;
        s >> file >> rec >> kind;
        if (!bad.count(file)) order.push_back(file);
        bad[file] = bad[file] || kind == "error";
    }
    std::vector<std::string> v;
    for (const std::string &f : order)
        if (!bad[f]) v.push_back(f);
    return v;
}

// Properties whose values describe the reading, not the structure.
bool about_the_reading(const char *name) {
    // (and counts the reader derived from the drawing for "as drawn"
    // query values, which the query fields themselves carry)
    static const std::set<std::string> skip = {"E_FILE", "E_HISTORY", "E_MDL_NAME",
                                               "A_RING_BOND_COUNT", "B_RING_COUNT",
                                               "A_HETERO_SUBSTITUENT_COUNT",
                                               // the comment line holds the first text only;
                                               // an item read into it cannot come back there
                                               "E_COMMENT"};
    return !name || skip.count(name);
}

// The text of every valid stored slot of a list, per object: "NAME=value".
std::vector<std::string> slot_texts(zkit_control *list, const std::set<std::string> &names) {
    std::vector<std::string> out;
    if (!list || !list->propdesc) return out;
    for (zkit_chemobj *o = list->first; o; o = o->next) {
        std::vector<std::string> fields;
        for (int i = 0; i < list->status.pvslot_alloc; i++) {
            const zkit_propdesc &d = list->propdesc[i];
            if (!d.ps || !d.status.valid || d.status.nthofset || !d.ps->author.itemname) continue;
            if (!names.count(d.ps->author.itemname)) continue;
            PropAccess pac;
            ZBinitPac(&pac, nullptr);
            if (ZBfillPropAccessStructure(list, i, &pac) < 0 || pac.slot < 0) continue;
            static char buf[1 << 16];
            size_t len = 0;
            std::string text;
            if (d.ps->pvtype == P_COMPOUND && d.ps->cpdinfo.nfields > 0) {
                // Field by field.
                for (int64_t f = 0; f < d.ps->cpdinfo.nfields; f++) {
                    if (!ZBpropValueToString(buf, sizeof buf, &pac, o, 0, 0, 0, f, 0, &len)) len = 0;
                    text += "{" + std::string(buf, len) + "}";
                }
            } else {
                if (!ZBpropValueToString(buf, sizeof buf, &pac, o, 0, 0, 0, -1, 0, &len)) continue;
                text.assign(buf, len);
            }
            // Coordinates to four decimals.
            if (d.ps->pvtype == P_FLOATPAIR || d.ps->pvtype == P_FLOATVEC) {
                std::istringstream s(text);
                std::string t;
                double v;
                while (s >> v) {
                    char b[32];
                    std::snprintf(b, sizeof b, "%.4f ", v == 123456.0 ? v : std::round(v * 1e4) / 1e4 + 0.0);
                    t += b;
                }
                text = t;
            }
            // A zero or an empty value is what a record without the value
            // reads as, so it counts as absent.
            if (text == "0" || text.empty()) continue;
            fields.push_back(std::string(d.ps->author.itemname) + "=" + text + "; ");
        }
        // Slots may lie in another order after the second reading.
        std::sort(fields.begin(), fields.end());
        std::string row;
        for (const std::string &f : fields) row += f;
        out.push_back(row);
        if (list->typedata && list->typedata->pobjclass == P_ENS) break;
    }
    return out;
}

// Names of the stored properties valid on a list after reading.
std::set<std::string> stored_names(zkit_control *list) {
    std::set<std::string> names;
    if (!list || !list->propdesc) return names;
    for (int i = 0; i < list->status.pvslot_alloc; i++) {
        const zkit_propdesc &d = list->propdesc[i];
        if (d.ps && d.status.valid && d.ps->author.itemname && !about_the_reading(d.ps->author.itemname))
            names.insert(d.ps->author.itemname);
    }
    return names;
}

// Members of every group as "class:index" texts.
std::vector<std::string> group_members(zkit_ens *ens) {
    std::vector<std::string> v;
    zkit_control *groups = nullptr;
    for (int i = 0; i < ens->nauxctl; i++)
        if (ens->auxctl[i] && ens->auxctl[i]->typedata && ens->auxctl[i]->typedata->pobjclass == P_GROUP)
            groups = ens->auxctl[i];
    if (!groups) return v;
    auto index = [](zkit_chemobj *o) {
        if (!o || !o->control) return -1;
        int k = 0;
        for (zkit_chemobj *p = o->control->first; p && p != o; p = p->next) k++;
        return k;
    };
    for (zkit_chemobj *g = groups->first; g; g = g->next) {
        auto *c = reinterpret_cast<zkit_chemobj_container *>(g);
        std::string t;
        for (uint32_t i = 0; i < c->nobjs; i++) {
            if (!c->objs[i] || !c->objs[i]->control) {
                // (a member in no list: the reader must never leave one)
                t += "<unlisted> ";
                continue;
            }
            t += std::to_string(c->objs[i]->control->typedata->pobjclass) + ":" +
                 std::to_string(index(c->objs[i])) + " ";
        }
        v.push_back(t);
    }
    return v;
}

zkit_control *groups_of(zkit_ens *ens) {
    for (int i = 0; i < ens->nauxctl; i++)
        if (ens->auxctl[i] && ens->auxctl[i]->typedata && ens->auxctl[i]->typedata->pobjclass == P_GROUP)
            return ens->auxctl[i];
    return nullptr;
}

// Everything the reader stored on an ensemble, restricted to the names
// stored on the first reading.
struct Snapshot {
    std::set<std::string> an, bn, en, gn;
    std::vector<std::string> atoms, bonds, ens, groups, members;
};

Snapshot names_of(zkit_ens *e) {
    Snapshot s;
    s.an = stored_names(&e->a);
    s.bn = stored_names(&e->b);
    s.en = stored_names(&e->e);
    s.gn = stored_names(groups_of(e));
    return s;
}

// Fields of a row ("NAME=value; " each).
std::vector<std::string> fields_of(const std::string &row) {
    std::vector<std::string> v;
    size_t p = 0;
    while (p < row.size()) {
        size_t e = row.find("; ", p);
        if (e == std::string::npos) e = row.size();
        v.push_back(row.substr(p, e + 2 - p));
        p = e + 2;
    }
    return v;
}

// The symbol of superatoms and query atoms is a display form: the atom
// block shows their text or query kind instead, so it is not compared.
void drop_display_symbols(std::vector<std::string> &atoms) {
    for (std::string &row : atoms) {
        // (and of hydrogen isotopes, shown as H, D or T)
        const bool hydrogen_isotope =
            row.find("A_ISOTOPE=") != std::string::npos &&
            (row.find("A_SYMBOL=H; ") != std::string::npos || row.find("A_SYMBOL=D; ") != std::string::npos ||
             row.find("A_SYMBOL=T; ") != std::string::npos);
        if (row.find("A_TYPE=16; ") == std::string::npos && row.find("A_TYPE=2; ") == std::string::npos &&
            row.find("A_ELEMENT=1; A_ISOTOPE=") == std::string::npos && !hydrogen_isotope)
            continue;
        std::string out;
        for (const std::string &f : fields_of(row))
            if (f.rfind("A_SYMBOL=", 0) != 0) out += f;
        row = out;
    }
}

void drop_field(std::vector<std::string> &rows, const std::string &name) {
    for (std::string &row : rows) {
        std::string out;
        for (const std::string &f : fields_of(row))
            if (f.rfind(name + "=", 0) != 0) out += f;
        row = out;
    }
}

// Groups the first reading made from old abbreviation lines carry no label
// or Sgroup value; written as Sgroups they gain both: only the fields of
// the first reading are compared.
void keep_first_fields(std::vector<std::string> &second, std::vector<std::string> &first) {
    for (size_t i = 0; i < second.size() && i < first.size(); i++) {
        std::set<std::string> names;
        const bool plain = first[i].find("G_SGROUP={0}") != std::string::npos;
        std::string kept;
        for (const std::string &f : fields_of(first[i])) {
            const std::string name = f.substr(0, f.find('='));
            if (plain && (name == "G_SGROUP" || name == "G_LABEL")) continue;
            names.insert(name);
            kept += f;
        }
        first[i] = kept;
        std::string out;
        for (const std::string &f : fields_of(second[i]))
            if (names.count(f.substr(0, f.find('=')))) out += f;
        second[i] = out;
    }
}

// Equal forms of one meaning: an Sgroup label 0 is the group's index (the
// label line names it); a list of excluded elements is a list of negative
// ones.
// A wavy single bond beside a double bond is written as an either double
// bond, its form in the format: the two marks are compared through the
// second round trip's bytes instead.
void drop_either_marks(std::vector<std::string> &bonds) {
    static const std::string key = "B_FLAGS=";
    for (std::string &row : bonds) {
        const size_t at = row.find(key);
        if (at == std::string::npos) continue;
        size_t end = at + key.size();
        while (end < row.size() && std::isdigit(static_cast<unsigned char>(row[end]))) end++;
        if (end == at + key.size() || row.compare(end, 2, "; ") != 0) continue;
        const unsigned long v = std::stoul(row.substr(at + key.size(), end - at - key.size())) & ~0x6000ul;
        std::string kept = row.substr(0, at);
        if (v) {
            kept += key;
            kept += std::to_string(v);
            kept += "; ";
        }
        kept += row.substr(end + 2);
        row = kept;
    }
}

// The texts of `n` braced fields "{a}{b}..." from `at`; false when the
// text there is not of that form.
bool braced_fields(const std::string &row, size_t at, int n, std::vector<std::string> &out, size_t &end) {
    out.clear();
    for (int i = 0; i < n; i++) {
        if (at >= row.size() || row[at] != '{') return false;
        const size_t close = row.find('}', at + 1);
        if (close == std::string::npos) return false;
        out.push_back(row.substr(at + 1, close - at - 1));
        at = close + 1;
    }
    end = at;
    return true;
}

void canonical_forms(std::vector<std::string> &rows) {
    for (std::string &row : rows) {
        // A group label 0 in the last Sgroup field is the label field's
        // value.
        const size_t label = row.find("G_LABEL=");
        const size_t sgroup = row.rfind("G_SGROUP=");
        if (label != std::string::npos && sgroup != std::string::npos && sgroup > label) {
            size_t end = label + 8;
            while (end < row.size() && std::isdigit(static_cast<unsigned char>(row[end]))) end++;
            std::vector<std::string> f;
            size_t fend = 0;
            if (end > label + 8 && row.compare(end, 2, "; ") == 0 &&
                braced_fields(row, sgroup + 9, 4, f, fend) && f[3] == "0") {
                const std::string value = row.substr(label + 8, end - label - 8);
                row = row.substr(0, sgroup + 9) + "{" + f[0] + "}{" + f[1] + "}{" + f[2] + "}{" + value +
                      "}" + row.substr(fend);
            }
        }
        // A list of excluded elements as a list of negative ones.
        const size_t query = row.find("A_QUERY={2}");
        std::vector<std::string> f;
        size_t fend = 0;
        if (query == std::string::npos || !braced_fields(row, query + 11, 2, f, fend) || f[1].empty() ||
            f[1][0] != '-')
            continue;
        std::string pos;
        bool all = true;
        std::istringstream in(f[1]);
        int v;
        while (in >> v) {
            all = all && v < 0;
            if (!pos.empty()) pos += ' ';
            pos += std::to_string(-v);
        }
        if (all) row = row.substr(0, query) + "A_QUERY={3}{" + f[0] + "}{" + pos + "}" + row.substr(fend);
    }
}

void fill(Snapshot &s, zkit_ens *e) {
    s.atoms = slot_texts(&e->a, s.an);
    s.bonds = slot_texts(&e->b, s.bn);
    s.ens = slot_texts(&e->e, s.en);
    s.groups = slot_texts(groups_of(e), s.gn);
    s.members = group_members(e);
    drop_display_symbols(s.atoms);
    canonical_forms(s.atoms);
    canonical_forms(s.groups);
    drop_either_marks(s.bonds);
}

// The SD items of a record: the ensemble properties read, less those that
// the connection table itself holds.
std::string item_list(zkit_ens *e) {
    static const std::set<std::string> table = {"E_NAME", "E_IDENT", "E_CHIRALITY", "E_COMMENT",
                                                "E_ENERGY", "E_FILE", "E_HISTORY", "E_MDL_NAME",
                                                "E_JSTDATA"};
    std::set<std::string> seen;
    std::string list;
    for (int i = 0; i < e->e.status.pvslot_alloc; i++) {
        const zkit_propdesc &d = e->e.propdesc[i];
        if (!d.ps || !d.status.valid || !d.ps->author.itemname) continue;
        const std::string name = d.ps->author.itemname;
        if (table.count(name) || !seen.insert(name).second) continue;
        list += name + " ";
    }
    return list;
}

std::string write_record(zkit_ens *e, const std::string &items, std::string *lines = nullptr) {
    PropAccess pac;
    const bool xyz = ZBneedValid(ZBPROP("A_XYZ"), reinterpret_cast<zkit_majorobj *>(e), nullptr, &pac);
    const bool xy = ZBneedValid(ZBPROP("A_XY"), reinterpret_cast<zkit_majorobj *>(e), nullptr, &pac);
    Sink s(xyz ? 0x1 : xy ? 0x2 : 0x200);
    std::string list = items;
    s.fi.writehint.positive_list = list.data();
    ZBresetError(-1);
    const int ok = ZBwriteMolfile(&s.fi, O(e), nullptr);
    s.fi.writehint.positive_list = nullptr;
    char why[256];
    const int code = zbtest_last_error(why, sizeof why);
    EXPECT_EQ(ok, 1) << code << " " << why;
    if (lines) *lines = s.text();
    return s.text();
}

// The program line (the second of the record) blanked.
std::string masked(const std::string &text) {
    const size_t a = text.find('\n');
    const size_t b = a == std::string::npos ? a : text.find('\n', a + 1);
    if (b == std::string::npos) return text;
    return text.substr(0, a + 1) + "<program>" + text.substr(b);
}

// Whether a line fits a column template exactly: 'd' a digit, '_' a blank
// or a digit, '-' a blank, a digit or a minus, '.' any character, "[..]" a
// set (with ranges), anything else itself.
bool columns(const std::string &line, const char *tpl) {
    size_t i = 0;
    for (const char *t = tpl; *t; t++, i++) {
        if (i >= line.size()) return false;
        const char c = line[i];
        const bool digit = c >= '0' && c <= '9';
        if (*t == '[') {
            bool in = false;
            for (t++; *t && *t != ']'; t++)
                if (t[1] == '-' && t[2] && t[2] != ']') {
                    in = in || (c >= t[0] && c <= t[2]);
                    t += 2;
                } else {
                    in = in || c == *t;
                }
            if (!in) return false;
        } else if (*t == 'd') {
            if (!digit) return false;
        } else if (*t == '_') {
            if (!digit && c != ' ') return false;
        } else if (*t == '-') {
            if (!digit && c != ' ' && c != '-') return false;
        } else if (*t != '.' && c != *t) {
            return false;
        }
    }
    return i == line.size();
}

// An atom line: three coordinates (up to four blanks, a sign, up to five
// digits, four decimals), the symbol columns and twelve numeric fields.
bool atom_line(const std::string &line) {
    size_t i = 0;
    auto digits = [&](size_t lo, size_t hi) {
        size_t n = 0;
        while (i < line.size() && n < hi && line[i] >= '0' && line[i] <= '9') i++, n++;
        return n >= lo;
    };
    for (int k = 0; k < 3; k++) {
        for (int b = 0; b < 4 && i < line.size() && line[i] == ' '; b++) i++;
        if (i < line.size() && line[i] == '-') i++;
        if (!digits(1, 5) || i >= line.size() || line[i] != '.') return false;
        i++;
        if (!digits(4, 4)) return false;
    }
    return columns(line.substr(i), " ...-d--d--d--d--d--d--d--d--d--d--d--d");
}

// Column checks of one written record; "" when it keeps the layout.
std::string layout_fault(const std::string &text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) v.push_back(l);
    if (v.size() < 5) return "short record";
    if (!columns(v[3], "__d__d__d  0  [01]  0  0  0  0  0999 V2000")) return "counts line: " + v[3];
    const int na = std::stoi(v[3].substr(0, 3)), nb = std::stoi(v[3].substr(3, 3));
    if (v[1].size() < 22 || v[1].substr(20, 2).find_first_not_of("023D") != std::string::npos)
        return "program line: " + v[1];
    if (v.size() < static_cast<size_t>(4 + na + nb)) return "short record";
    for (int i = 0; i < na; i++)
        if (!atom_line(v[4 + i])) return "atom line: " + v[4 + i];
    for (int i = 0; i < nb; i++)
        if (!columns(v[4 + na + i], "__d__d  [0-8]  [0-6]  0  [012]--d")) return "bond line: " + v[4 + na + i];
    // Property lines with a count: the count equals the entries.
    for (size_t i = 4 + na + nb; i < v.size() && v[i] != "M  END"; i++) {
        const std::string &p = v[i];
        for (const char *kind : {"CHG", "RAD", "ISO", "RGP", "APO", "UNS", "SUB", "RBC"})
            if (p.rfind(std::string("M  ") + kind, 0) == 0) {
                const int n = std::stoi(p.substr(6, 3));
                if (n < 1 || n > 8 || p.size() != static_cast<size_t>(9 + 8 * n)) return "property line: " + p;
            }
        for (const char *kind : {"SAL", "SBL", "SPA"})
            if (p.rfind(std::string("M  ") + kind, 0) == 0) {
                const int n = std::stoi(p.substr(10, 3));
                if (n < 1 || n > 15 || p.size() != static_cast<size_t>(13 + 4 * n)) return "member line: " + p;
            }
    }
    return "";
}

TEST(MolfilePeer, RoundTripsKeepWhatTheReaderStored) {
    ZB_PEER_DATA_OR_SKIP(root, "README.md");
    (void)root;
    zbmol::start();
    const std::vector<std::string> files = readable_files();
    ASSERT_FALSE(files.empty());
    int records = 0, checked_files = 0;
    // Records the format cannot carry back as they were read:
    static const std::set<std::string> lossy = {
        // a named group with no normal bond leaving it, which is written
        // as no group at all
        "rdkit/Code/GraphMol/FileParsers/test_data/Issue3477283.mol",
        // a superatom named "X", whose alias line reads back as a halogen
        // query atom
        "rdkit/Code/GraphMol/FileParsers/test_data/github271.mol",
    };
    for (const std::string &file : files) {
        if (lossy.count(file)) continue;
        const std::string path = peer_data_path(file);
        if (path.empty()) continue;
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        MemReader r(text, 0x8000);
        checked_files++;
        for (int rec = 1;; rec++) {
            zkit_ens *e1 = r.next();
            if (!e1) break;
            const bool threed = ZBneedValid(ZBPROP("A_XYZ"), reinterpret_cast<zkit_majorobj *>(e1), nullptr, nullptr);
            Snapshot s1 = names_of(e1);
            fill(s1, e1);
            for (const std::string &m : s1.members)
                EXPECT_EQ(m.find("<unlisted>"), std::string::npos) << file << " record " << rec;
            const std::string items = item_list(e1);
            const std::string w1 = write_record(e1, items);
            const std::string fault = layout_fault(w1);
            EXPECT_EQ(fault, "") << file << " record " << rec;
            MemReader back(w1, 0x8000);
            int err = 0;
            zkit_ens *e2 = back.next(&err);
            EXPECT_NE(e2, nullptr) << file << " record " << rec << " error " << err << "\n" << w1;
            if (e2) {
                Snapshot s2 = s1;
                fill(s2, e2);
                if (threed) {
                    // No stereo codes are written with 3D coordinates.
                    drop_field(s1.bonds, "B_FLAGS");
                    drop_field(s2.bonds, "B_FLAGS");
                }
                EXPECT_EQ(s2.atoms, s1.atoms) << file << " record " << rec;
                EXPECT_EQ(s2.bonds, s1.bonds) << file << " record " << rec;
                EXPECT_EQ(s2.ens, s1.ens) << file << " record " << rec << "\n" << w1;
                keep_first_fields(s2.groups, s1.groups);

                EXPECT_EQ(s2.groups, s1.groups) << file << " record " << rec;
                EXPECT_EQ(s2.members, s1.members) << file << " record " << rec;
                const std::string w2 = write_record(e2, item_list(e2));
                EXPECT_EQ(masked(w2), masked(w1)) << file << " record " << rec;
                ZBdestroyEns(e2, nullptr);
            }
            ZBdestroyEns(e1, nullptr);
            records++;
            if (r.fi()->status.eof) break;
        }
    }
    EXPECT_GT(checked_files, 0);
    EXPECT_GT(records, 0);
    RecordProperty("files", checked_files);
    RecordProperty("records", records);
}

}  // namespace
