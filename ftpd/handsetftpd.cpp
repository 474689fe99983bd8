// HandsetFtpd: the program that shows the phone's files to FTP clients. One
// instance at a time; everything else is the listening loop.
// Stands on the named lock, ftpsrv and the shared connection sequence.
#include <csignal>

#include "ftpd/ftpsrv.h"
#include "linkkeeper/linkcore.h"
#include "platform/qellock.h"
#include "base/qelvos.h"

namespace {

// SIGTERM ends the server as SOPT EXIT does: every connection ends (a
// transfer at its next piece), the phone is let go, and the program ends 0.
void endOnSignal(int) { FtpSrv_requestExit(); }

} // namespace

int main() {
    QelLock *instance = QelLock_acquire("Korvane_HandsetFtpd");
    if (!instance) return 91;
    // A client that leaves in the middle of a transfer must not end the server.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction term {};
    term.sa_handler = endOnSignal;
    sigemptyset(&term.sa_mask);
    sigaction(SIGTERM, &term, nullptr);
    // End-to-end tests of phones with mode switches and settle times.
    QelVos_useClockFromEnv();
    LinkCore_setEnv(1);
    int rc = FtpSrv_run(FtpSrv_loadSettings());
    LinkCore_exit();
    QelLock_release(instance);
    return rc;
}
