// Surfaces: containers of an ensemble that stand for surface patches and
// other graphics items.  They are not perceived from the structure: the
// list's set-up only provides an empty list, and readers create surfaces.
// Their two computed properties are the molecule number shared by all
// members and the running label.
#include "compute/zkit_prop_int.h"
#include "objects/zkit_objects_int.h"

using namespace zkprop;

namespace {

constexpr int kSurfaceClassRow = 12;
constexpr uint32_t kTracePcalc = 1u << 1;

zkit_control *surface_list(zkit_ens *ens, ErrorFuncP ef) {
    return ZBfindChemobjList(kSurfaceClassRow, reinterpret_cast<zkit_majorobj *>(ens), 1, ef);
}

}  // namespace

extern "C" {

zkit_control *ZBconstructSurfaces(zkit_ens *ens, ErrorFuncP errfunc) {
    if (!ens) return nullptr;
    zkit_control *list = surface_list(ens, errfunc);
    if (!list) return nullptr;
    if (list->status.setup) return list;
    if (globcontrol.tracemask & kTracePcalc) ZBtrace(kTracePcalc, 0, "finding surface");
    if (!ZBdestroySurface(ens, INVAL_SURFACE, errfunc)) return nullptr;
    list->status.setup = 1;
    return list;
}

int ZBaddSurfaceChain(zkit_ens *ens, int count, ErrorFuncP errfunc) {
    if (!ens) return 0;
    zkit_control *list = surface_list(ens, errfunc);
    if (!list) return 0;
    list->status.setup = 1;
    for (int i = 0; i < count; i++) {
        zkit_chemobj *s = ZBcreateSurface(1, ens->context, errfunc);
        if (!s) return 0;
        if (!ZBappendChemobjList(list, s, 0, errfunc)) {
            ZBfreeChemobj(s, ens->context);
            return 0;
        }
    }
    return 1;
}

int ZBgetSurfaceProperties(PropAccessP pac) {
    static const char *const fn = "ZBgetSurfaceProperties";
    if (!pac || !pac->ctl || !pac->ctl->father) return 0;
    ErrorFuncP ef = pac->errfunc;
    zkit_majorobj *major = pac->ctl->father;
    switch (code_of(pac)) {
        case kO_MOL_NUMBER: {
            PropAccess mn;
            ZBinitPac(&mn, ef);
            if (!ZBneed(ZBPROP(kA_MOL_NUMBER), major, 0, ef, &mn)) return 0;
            for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
                auto *s = reinterpret_cast<zkit_chemobj_container *>(o);
                if (!s->nobjs) continue;
                int32_t shared = 0;
                bool same = true;
                for (uint32_t i = 0; i < s->nobjs && same; i++) {
                    zkit_chemobj *m = s->objs[i];
                    // Only atoms carry a molecule number.
                    if (!m || m->control != mn.ctl) {
                        same = false;
                        break;
                    }
                    const int32_t k = geti(mn, m);
                    if (i == 0)
                        shared = k;
                    else if (k != shared)
                        same = false;
                }
                if (same) seti(*pac, o, shared);
            }
            return 1;
        }
        case kO_LABEL: {
            int32_t label = 1;
            for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) seti(*pac, o, label++);
            return 1;
        }
        default: return ZBerror(ef, 30, fn, 1);
    }
}

}  // extern "C"
