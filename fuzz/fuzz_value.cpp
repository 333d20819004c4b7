// Fuzz target of property values read from outside: the first byte picks
// the road and the second the value type (and settings), the rest is the
// input.  Roads (first byte % 4): the text of a value through the type's
// text input member, with or without an enumeration (0); the text through
// the definition's decoder with its constraints, whole or at index 0, and
// checked only (1); the XDR form of a
// value, decoded in a memory or stdio stream with or without a decoding
// state (2, the stream by the second byte / 64 % 2); a
// property-server request record in XDR (3).  Every value read is written
// as text and as XDR, and the XDR read back.  Failures are answers; only a
// crash, a sanitizer report, a hang, a failed text read that leaves a
// filled cell or a written XDR form that does not read back is a finding.
#include <rpc/xdr.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

// The types whose text is a file path (opened by name) and the type with
// no operations are left out.
bool readable_type(int t) {
    return t != P_DISKFILE && t != P_MAPFILE && t != P_NETWORKDATA && pvtab[t].stringinput;
}

PropDefinitionP g_defs[P_NETWORKDATA + 1];
std::vector<int> g_types;

PropDefinitionP define(const char *name, PropValueType type, const char *subfields,
                       const char *penum) {
    PropDefinitionP d = ZBcreatePropDefinition(reinterpret_cast<PropArg>(name), 0, 0, nullptr);
    if (!d) return nullptr;
    d->pvtype = type;
    if (penum) d->penum = ZBdupString(penum, nullptr);
    if (subfields) {
        d->subfields = ZBdupString(subfields, nullptr);
        ZBparsePropDefinitionCompoundFields(d, nullptr);
    }
    return d;
}

bool start() {
    ZBinit(nullptr, 0, nullptr, 1, "fuzz", "fuzz", nullptr, 7);
    globcontrol.netaccess = 0;
    for (int t = 0; t <= P_NETWORKDATA; t++) {
        if (!readable_type(t)) continue;
        const char *fields = nullptr;
        if (t == P_COMPOUND || t == P_COMPOUNDVEC)
            fields = "name:P_STRING x,xcoord:double count:int flag:bool when:date";
        else if (t == P_CHOICE || t == P_CHOICEVEC)
            fields = "n:int d:double s:string";
        std::string name = std::string("A_FUZZ_") + pvtab[t].pvtypename;
        g_defs[t] = define(name.c_str(), static_cast<PropValueType>(t), fields, nullptr);
        g_types.push_back(t);
    }
    return true;
}

bool is_null(const PropValue &v) { return std::memcmp(&v, &pv_null, sizeof v) == 0; }

void xdr_release(int type, PropValue *v) {
    XDR x = {};
    char none[4];
    xdrmem_create(&x, none, 0, XDR_FREE);
    x.x_op = XDR_FREE;
    pvtab[type].xdr(&x, v, nullptr);
}

// A decoded value must come back from its own XDR form.
void round_trip(int type, PropValue *v, PropDefinitionP ps) {
    char text[8192];
    size_t len = 0;
    if (pvtab[type].stringoutput)
        pvtab[type].stringoutput(text, sizeof text, v, 0, 0, nullptr, -1, ps, -1, &len);
    if (!pvtab[type].xdr) return;
    std::vector<char> buf(1 << 17);
    XDR x = {};
    xdrmem_create(&x, buf.data(), u_int(buf.size()), XDR_ENCODE);
    const bool encoded = pvtab[type].xdr(&x, v, nullptr) != 0;
    const u_int used = xdr_getpos(&x);
    xdr_destroy(&x);
    if (!encoded) return;
    XDR y = {};
    xdrmem_create(&y, buf.data(), used, XDR_DECODE);
    PropValue back = pv_null;
    const bool decoded = pvtab[type].xdr(&y, &back, nullptr) != 0;
    xdr_destroy(&y);
    if (!decoded) std::abort();  // what was written must read back
    xdr_release(type, &back);
}

void read_text(int type, const std::string &text, unsigned setting, bool dispatch) {
    PropDefinitionP ps = g_defs[type];
    const char *penum = (setting & 1) ? "none:alpha:beta:gamma" : nullptr;
    PropDefinitionP whole = ps;  // the definition of the value read
    PropValue v = pv_null;
    int ok;
    if (dispatch) {
        // Index 0 reads the first field of a compound into the cell; the
        // other types (compound vectors too: index 0 is their first row)
        // read the whole value.
        const int64_t index = (setting & 2) ? 0 : -1;
        if (index == 0 && type == P_COMPOUND) {
            type = ps->cpdinfo.nfields > 0 ? int(ps->cpdinfo.fields[0].pt) : -1;
            if (type < 0 || type > P_NETWORKDATA) return;
            whole = nullptr;
        }
        if (setting & 8) {  // checked only
            ZBdecodePropString(text.c_str(), ps, index, nullptr, nullptr, nullptr);
            return;
        }
        const uint32_t saved = ps->pconstraints;
        ps->pconstraints = setting & 0x1ff;
        ok = ZBdecodePropString(text.c_str(), ps, index, nullptr, nullptr, &v);
        ps->pconstraints = saved;
    } else {
        ok = pvtab[type].stringinput(text.c_str(), penum, ps, -1, nullptr, nullptr, &v);
    }
    if (!ok) {
        // A failure leaves the cell empty (the currency and colour members
        // keep what they read before they failed; it owns nothing).
        if (type != P_CURRENCY && type != P_COLOR && !is_null(v)) std::abort();
        return;
    }
    round_trip(type, &v, whole);
    ZBfreePropValue(&v, static_cast<PropValueType>(type), nullptr, nullptr);
}

void read_xdr(int type, std::string &bytes, unsigned setting) {
    if (!pvtab[type].xdr) return;
    ZBXdrValueState st = {g_defs[type], nullptr, int32_t(setting % 2 ? 19 : 12 + setting % 8)};
    XDR x = {};
    // A memory stream, or a stdio stream that cannot tell its length (a
    // memory FILE has no descriptor), which reads ahead for the bare atoms
    // of a structure's connectivity.
    FILE *fp = nullptr;
    if (setting & 64) {
        if (bytes.empty() || !(fp = fmemopen(&bytes[0], bytes.size(), "r"))) return;
        xdrstdio_create(&x, fp, XDR_DECODE);
    } else {
        xdrmem_create(&x, &bytes[0], u_int(bytes.size()), XDR_DECODE);
    }
    if (setting & 4) x.x_public = reinterpret_cast<caddr_t>(&st);
    PropValue v = pv_null;
    const int ok = pvtab[type].xdr(&x, &v, nullptr);
    xdr_destroy(&x);
    if (fp) std::fclose(fp);
    // A failed read may leave what it read so far; the release takes it.
    if (ok) round_trip(type, &v, g_defs[type]);
    xdr_release(type, &v);
}

void read_request(std::string &bytes) {
    XDR x = {};
    xdrmem_create(&x, &bytes[0], u_int(bytes.size()), XDR_DECODE);
    ServerRequest *req = nullptr;
    xdr_serverrequest(&x, &req);
    xdr_destroy(&x);
    // Decoded or not, the record goes as the platform's XDR convention says.
    XDR f = {};
    char none[4];
    xdrmem_create(&f, none, 0, XDR_FREE);
    f.x_op = XDR_FREE;
    xdr_serverrequest(&f, &req);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool started = start();
    (void)started;
    if (size < 2 || g_types.empty()) return 0;
    const unsigned road = data[0] % 4;
    const unsigned setting = data[0] / 4 | unsigned(data[1] / 64) << 6;
    const int type = g_types[data[1] % g_types.size()];
    std::string bytes(reinterpret_cast<const char *>(data + 2), size - 2);
    if (road == 0)
        read_text(type, bytes, setting, false);
    else if (road == 1)
        read_text(type, bytes, setting, true);
    else if (road == 2)
        read_xdr(type, bytes, setting);
    else if (!bytes.empty())
        read_request(bytes);
    ZBresetError(-1);
    return 0;
}
