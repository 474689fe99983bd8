// The simulated handset that tests and the demo talk to instead of a phone:
// serves its AT engine over a pty, a socket pair or any descriptor, and plays faults on request. POSIX threads and descriptors.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct HandsetSim HandsetSim;

// A handset from a profile: a file path, or the name of a profile shipped in
// sim/data ("generic", "samsung-e700"); NULL or "" is the built-in generic
// phone. NULL when the profile cannot be read (the reason goes to stderr).
HandsetSim *HandsetSim_new(const char *profile);
// Stops serving, closes the link and frees the handset.
void HandsetSim_delete(HandsetSim *sim);

// Serving (one link at a time, on a thread of the handset's own):
// a socket pair; returns the host's end (the caller closes it), or -1.
int HandsetSim_startSocketPair(HandsetSim *sim);
// a pseudo-terminal in raw mode; its slave path ("/dev/pts/N") goes into path.
// The handset holds the slave open too, so hosts may open and close it again
// and again (each open is a cable plugged in). 0, or -1.
int HandsetSim_startPty(HandsetSim *sim, char *path, int size);
// descriptors the caller hands over (the handset closes them at the end); 0 or -1.
int HandsetSim_startFds(HandsetSim *sim, int rfd, int wfd);
// Stops serving and closes the link; the state (phonebook, messages, settings) stays.
void HandsetSim_stop(HandsetSim *sim);
// 1 while the link is open (the host has not closed it and no hang-up happened).
int HandsetSim_isOpen(HandsetSim *sim);

// Faults. "lines" count command lines (one CR-ended line, any number of commands).
// The next n lines get neither echo nor answer; n < 0: none from now on; 0 ends it.
void HandsetSim_setSilent(HandsetSim *sim, int lines);
// Hangs up after answering n more lines; 0: at the next line, without answering.
void HandsetSim_closeAfter(HandsetSim *sim, int lines);
// Hangs up now (the host reads end of data).
void HandsetSim_hangUp(HandsetSim *sim);
// The host dropped the line and raised it again (a pty transport sees this by
// itself when the host reopens the port): a phone in OBEX or another data mode
// is back in AT mode, and a half-typed command is gone.
void HandsetSim_lineDrop(HandsetSim *sim);
// A lone CR (CR without LF) in front of each of the next n answers.
void HandsetSim_setLoneCr(HandsetSim *sim, int answers);
// A junk line of control bytes in front of each of the next n answers.
void HandsetSim_setGarbage(HandsetSim *sim, int answers);
// Paces every byte the handset sends to a serial line of this speed
// (10 bit times per byte); 0: as fast as the transport goes.
void HandsetSim_setBaud(HandsetSim *sim, int baud);
// Waits ms before every answer (after the echo).
void HandsetSim_setLatency(HandsetSim *sim, int ms);
// Waits ms more before answering command lines that begin with cmdPrefix
// (text after "AT", any case, e.g. "+CPBR"); ms 0 removes it.
void HandsetSim_setCmdLatency(HandsetSim *sim, const char *cmdPrefix, int ms);
// Answers command lines beginning with cmdPrefix with raw bytes as they stand
// (no framing added: put "\r\n" where lines should end) for the next `times`
// lines (< 0: for ever; raw NULL removes it). Malformed answers are made this way.
void HandsetSim_setReply(HandsetSim *sim, const char *cmdPrefix, const char *raw, int times);
// An unsolicited result (lines separated by '\n'): when 0 at once, 1 inside the
// next answer before its information lines, 2 inside it just before its final result.
void HandsetSim_unsolicited(HandsetSim *sim, const char *lines, int when);
// Sends raw bytes now; the count sent or -1.
int HandsetSim_sendRaw(HandsetSim *sim, const void *data, int n);

// Messages from the network, stored and/or announced as the host's +CNMI
// settings say (+CMTI / +CMT for messages, +CDSI / +CDS for status reports;
// nothing while +CNMI's mode is 0). pduHex: an SMS-DELIVER or SMS-STATUS-REPORT,
// service-centre address first. The index it was stored at; 0 when it was
// pushed to the host instead (or dropped by the settings); -1 storage full;
// -2 a malformed PDU or one of another kind.
int HandsetSim_deliverPdu(HandsetSim *sim, const char *pduHex);
// The same for a DELIVER built from a sender and a UTF-8 text, stamped with the clock.
int HandsetSim_deliverText(HandsetSim *sim, const char *from, const char *text);

// State. Keys are the [phone] keys of the profile files ("model", "signal", "charset" ...).
void HandsetSim_setValue(HandsetSim *sim, const char *key, const char *value);
// The value's length (copied into buf, bounded and terminated), or -1 when unset.
int HandsetSim_getValue(HandsetSim *sim, const char *key, char *buf, int size);
// The command lines received so far, each ended by '\n', copied into buf
// (bounded, terminated); returns how many lines there are.
int HandsetSim_received(HandsetSim *sim, char *buf, int size);
void HandsetSim_clearReceived(HandsetSim *sim);
// Waits until at least count lines have been received or ms passed; the count.
int HandsetSim_waitReceived(HandsetSim *sim, int count, int ms);

// The phone's file system: the OBEX folder tree (profiles of family obex) or
// the Samsung E700-family file system (family samsung-b).
// Loads a copy of a host folder as the phone's file system (sub-folders
// included); what the host writes stays in the copy, the folder is never
// written. 0, or -1 when the folder cannot be read.
int HandsetSim_setFsRoot(HandsetSim *sim, const char *dir);
// A file by its phone path ("/Sounds/My sounds/a.mid"): its length (content
// copied into buf, at most size bytes), or -1 when there is none.
int HandsetSim_fsRead(HandsetSim *sim, const char *path, void *buf, int size);
// Creates or replaces a file (missing folders made), dated by the phone's
// clock (set "clock" first for a chosen date). 0, or -1 for a bad path.
int HandsetSim_fsWrite(HandsetSim *sim, const char *path, const void *data, int n);

// The Samsung AT-family media slots (profiles of family samsung-a): store 1
// melodies, 2 pictures. The content's length (copied into buf, at most size
// bytes; the slot's name into name, bounded and terminated), or -1 when the slot is empty.
int HandsetSim_mediaSlot(HandsetSim *sim, int store, int slot, char *name, int nameSize, void *buf, int size);

// Text control, as handset-sim reads it on its standard input, one command per
// call: "silent N", "close N", "hangup", "linedrop", "lonecr N", "garbage N", "baud N",
// "latency MS", "cmdlatency PREFIX MS", "reply PREFIX TIMES RAW", "unsol WHEN TEXT",
// "raw TEXT", "ring", "sms PDUHEX", "smstext FROM TEXT", "set KEY VALUE", "get KEY", "fsroot DIR",
// "obex ..." (the OBEX server), "bfb ..." (a Siemens phone's binary cable mode), "pctl ..." (the %PCTL files) (TEXT and RAW take \r \n \" \\ \xHH
// escapes). 0 when done, -1 for an unknown or malformed command; out receives
// any answer text.
int HandsetSim_control(HandsetSim *sim, const char *command, char *out, int size);

QEL_END_DECLS
