// The folder server's commands: the command table and its handlers, mapping
// FTP onto the phone's file folder (MsFld), with the data connections they open.
// Stands on the server's process side (ftpsrv) and POSIX sockets.
#pragma once
#include <stdint.h>

#include <string>

#include "ftpd/ftpsrv.h"
#include "msoth/msfld.h"

// Runs one command line (without CR LF); a command that needs the phone
// takes it (FtpSrv_takePhone) and lets it go again. 0 to go on, <0 to end the
// connection.
int FtpCmd_exec(FtpConn *c, const std::string &line);

// The command word and its argument (leading blanks skipped; the text inside
// double quotes when quoted). False for a line holding a NUL, CR or LF.
bool FtpCmd_split(const std::string &line, std::string &word, std::string &arg);
// PORT's argument h1,h2,h3,h4,p1,p2: the address (host order) and port; false
// when it is not six numbers of 0-255.
bool FtpCmd_parsePort(const std::string &arg, uint32_t *addr, unsigned *port);

// The long listing line of one entry shown as name, without CR LF; thisYear
// decides between the time and the year column.
std::string FtpCmd_listLine(const MsFldItem &item, const std::string &name, bool dirSlash, int thisYear);
