// The folder server's commands: the command table and its handlers, mapping
// FTP onto the phone's file folder (MsFld), with the data connections they open.
// Stands on the server's process side (ftpsrv) and POSIX sockets.
#pragma once
#include <string>

#include "ftpd/ftpsrv.h"
#include "msoth/msfld.h"

// Runs one command line (without CR LF) under the command lock. 0 to go on,
// <0 to end the connection.
int FtpCmd_exec(FtpConn *c, const char *line);

// The long listing line of one entry, without CR LF; thisYear decides between
// the time and the year column.
std::string FtpCmd_listLine(const MsFldItem &item, bool dirSlash, int thisYear);
