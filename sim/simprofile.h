// What a simulated handset is: its identity, state, phonebook memories and
// message stores, read from a small ini-like data file. Standard library only.
#pragma once
#include <map>
#include <string>
#include <vector>

// One phonebook entry; the name is UTF-8 whatever character set the host uses.
struct SimPbEntry {
    std::string number;
    int type = 129;
    std::string name;
    // Phone stores that keep more than one number (Samsung's): home, work,
    // fax and other numbers with their types (255: none), an e-mail, a note.
    std::string numbers[4];
    int types[4] = {255, 255, 255, 255};
    std::string email, note;
};

// One phonebook memory ("SM", "ME", ...), indexes from first to first + size - 1.
struct SimPbMemory {
    std::string name;
    int first = 1;
    int size = 100;
    int numberLen = 40;
    int nameLen = 18;
    bool readOnly = false; // call lists and the like
    std::map<int, SimPbEntry> entries;
};

// One stored message: its status (0 REC UNREAD, 1 REC READ, 2 STO UNSENT,
// 3 STO SENT) and the PDU as the phone hands it out, service-centre address first.
struct SimSms {
    int stat = 1;
    std::string pdu;
};

// One message storage ("SM", "ME", "SR", ...), indexes from first.
struct SimSmsStore {
    std::string name;
    int first = 1;
    int size = 30;
    std::map<int, SimSms> msgs;
};

struct SimProfile {
    // [phone] keys (lower case) and their values; see sim/data/generic.ini.
    std::map<std::string, std::string> values;
    // [replies]: command text after "AT" (upper case) -> answer lines.
    std::map<std::string, std::vector<std::string>> replies;
    std::vector<SimPbMemory> phonebooks;
    std::vector<SimSmsStore> smsStores;

    const std::string &get(const std::string &key) const;
    int getInt(const std::string &key, int dflt) const;
    SimPbMemory *phonebook(const std::string &name);
    SimSmsStore *smsStore(const std::string &name);
};

// The generic phone every profile file starts from.
SimProfile SimProfile_builtin();
// Reads a profile file over the built-in one; false with a message in err when
// a line cannot be read (err names the line).
bool SimProfile_load(const std::string &path, SimProfile &out, std::string &err);
// The same from text in memory.
bool SimProfile_parse(const std::string &text, SimProfile &out, std::string &err);

// Splits an AT parameter list at commas outside double quotes; quoted items
// lose their quotes (quoted[i] tells which were quoted).
std::vector<std::string> SimProfile_splitArgs(const std::string &text, std::vector<bool> *quoted = nullptr);
// False when an item of an AT parameter list holds a double quote anywhere but
// at both of its ends: a text that tried to carry a quote of its own.
bool SimProfile_wellQuoted(const std::string &text);
// Bytes to upper-case hex text and back (false on odd length or a non-hex digit).
std::string SimProfile_toHex(const std::string &bytes);
bool SimProfile_fromHex(const std::string &hex, std::string &bytes);
std::string SimProfile_upper(std::string s);
// Escapes in data and control text: \r \n \t \xHH, and a backslash before any
// other character stands for that character.
std::string SimProfile_unescape(const std::string &s);
