// The entry points every PIM connector exports besides its constructor and
// destructor (version, PIM description, installed test) made from one
// description per connector, and the library's single-copy lock taken at the
// first constructor call. Header only: each connector carries its own copy.
// Stands on the contract header, the application object and the automation registry.
#pragma once
#include <string.h>

#include "pim/common/pimitf.h"
#include "pim/common/plugapp.h"
#include "platform/qelauto.h"
#include "base/stdout.h"

struct PimConnectorDesc {
    const char *vendor;
    const char *product;
    int kind; // PIM_KIND_*
    int major, minor, build;
    const char *progId;    // the automation class that tells whether the PIM is installed
    const char *mutexName; // the library's single-copy lock
    bool logsInstalled;    // isPimInstalled says what it found in the log
    const char *notInstalled = nullptr; // else this line is logged when the PIM is missing
};

inline constexpr PimConnectorDesc PIM_OUTLOOK_SYNC = {
    "Microsoft", "Outlook", PIM_KIND_OUTLOOK, 1, 0, 0, "Outlook.Application", PLUGAPP_MUTEX_OUTLOOKSYNC, false};
inline constexpr PimConnectorDesc PIM_OUTLOOK_MANAGE = {
    "Microsoft", "Outlook", PIM_KIND_OUTLOOK, 1, 0, 0, "Outlook.Application", PLUGAPP_MUTEX_OUTLOOKMANAGE, true};
inline constexpr PimConnectorDesc PIM_NOTES_SYNC = {
    "Lotus", "Notes", PIM_KIND_NOTES, 1, 1, 0, "Notes.NotesSession", PLUGAPP_MUTEX_NOTESSYNC, false,
    "Notes Is Not Installed\n"};
inline constexpr PimConnectorDesc PIM_NOTES_MANAGE = {
    "Lotus", "Notes", PIM_KIND_NOTES, 1, 0, 0, "Notes.NotesSession", PLUGAPP_MUTEX_NOTESMANAGE, false,
    "Domino Is Not Installed\n"};

namespace pimexport {

inline int getVer(const PimConnectorDesc &d, int *major, int *minor, int *build) {
    if (major) *major = d.major;
    if (minor) *minor = d.minor;
    if (build) *build = d.build;
    return 0;
}

inline int getPimInfo(const PimConnectorDesc &d, PimInfo *out) {
    if (!out) return -24;
    memset(out, 0, sizeof *out);
    strncpy(out->vendor, d.vendor, sizeof out->vendor - 1);
    strncpy(out->product, d.product, sizeof out->product - 1);
    out->kind = (uint8_t)d.kind;
    return 0;
}

inline int isPimInstalled(const PimConnectorDesc &d) {
    int yes = QelAuto_isRegistered(d.progId);
    if (d.logsInstalled) {
        if (yes)
            Stdout_printf("%s Installed!\n", d.product);
        else
            Stdout_printf("%s Not Installed! hr = %ld\n", d.product, (long)QEL_REGDB_E_CLASSNOTREG);
    } else if (!yes && d.notInstalled) {
        Stdout_printf("%s", d.notInstalled);
    }
    return yes;
}

// The library's application object. A library cannot refuse to load here, so
// the lock is taken by the first constructor call and held until unload.
inline CPlugApp &app(const PimConnectorDesc &d) {
    static CPlugApp a(d.mutexName);
    return a;
}

// True when this process holds the lock (now or already); false, logged
// with the entry point's name, while another process has the library.
inline bool takeAppLock(const PimConnectorDesc &d, const char *prefix, const char *entry) {
    if (app(d).InitInstance()) return true;
    Stdout_printf("%s%s: %s is held by another process\n", prefix, entry, d.mutexName);
    return false;
}

} // namespace pimexport

// Defines FAMILY_getVer, FAMILY_isPimInstalled and FAMILY_getPimInfo
// (FAMILY is PimSyncItf or PimMngItf) from the description DESC.
#define PIM_CONNECTOR_EXPORTS(FAMILY, DESC)                                                                            \
    QEL_EXTERN_C QEL_EXPORT int FAMILY##_getVer(int *major, int *minor, int *build) {                                  \
        return pimexport::getVer(DESC, major, minor, build);                                                           \
    }                                                                                                                  \
    QEL_EXTERN_C QEL_EXPORT int FAMILY##_isPimInstalled(void) { return pimexport::isPimInstalled(DESC); }              \
    QEL_EXTERN_C QEL_EXPORT int FAMILY##_getPimInfo(PimInfo *out) { return pimexport::getPimInfo(DESC, out); }
