// NotesSim's server library entry: a session over the store file the
// automation registry names (in memory when none). Stands on NotesSim.
#include "sim/pim/notessim.h"

QEL_BEGIN_DECLS
QEL_EXPORT QelHr QelAutoServer_create(void *user, const char *progId, const char *store, QelDisp **out);
QEL_END_DECLS

QelHr QelAutoServer_create(void *, const char *, const char *store, QelDisp **out) {
    return PimSim_serve([](const std::string &path) -> PimSim * { return NotesSim::Open(path); }, store, out);
}
