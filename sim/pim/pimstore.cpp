// pimstore: makes, lists and edits OutlookSim and NotesSim store files by
// member or item names, for tests that prepare or check a store another
// process uses. Stands on the two servers' fixture operations.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "sim/pim/notessim.h"
#include "sim/pim/outlooksim.h"

namespace {

// Prints the command summary to standard error and returns 2, the exit code every argument mistake
// ends with; 1 marks a store operation that failed and 0 success.
int usage() {
    fputs("usage: pimstore FILE stores | folders | addstore NAME | addfolder STOREID NAME TYPE\n"
          "       | add FOLDER CLASS Member=Value... | set ENTRYID Member=Value... | del ENTRYID\n"
          "       | list [FOLDER] | get ENTRYID MEMBER\n"
          "FOLDER is an EntryID or default:N (N as GetDefaultFolder takes it); CLASS is\n"
          "contact, appointment, task, mail or the class number; dates are OLE day numbers.\n"
          "       pimstore --notes FILE books | addbook KEY 0|1 | setbook N KEY 0|1 | mailkey KEY\n"
          "       | session ID TEXT | add DB Item=Value... | set UNID Item=Value... | del UNID\n"
          "       | purge UNID | list [DB] | get UNID ITEM\n"
          "DB is an address book's number from 0 or mail; Item#=N writes the date N (OLE days).\n",
          stderr);
    return 2;
}

// Maps the class words accepted on the command line to the simulator's class constants.
struct Name {
    const char *name;
    int cls;
} const kClasses[] = {
    {"contact", OLSIM_CONTACT}, {"appointment", OLSIM_APPOINTMENT}, {"task", OLSIM_TASK}, {"mail", OLSIM_MAIL}};

int classOf(const char *s) {
    for (const Name &n : kClasses)
        if (!strcmp(s, n.name)) return n.cls;
    // A word not in the table is read as a class number, so "contact" and its number select the
    // same class, and an unknown word becomes 0.
    return atoi(s);
}

std::string folderOf(OlSim *sim, const char *s) {
    // "default:N" is resolved through DefaultFolder, e.g. "default:9" asks for folder number 9;
    // any other text is passed on unchanged as an EntryID.
    if (!strncmp(s, "default:", 8)) return sim->DefaultFolder(atoi(s + 8));
    return s;
}

// Appends one (member, value) pair per argument from index from on, split at the first '=', so
// "Body=a=b" sets Body to "a=b"; an argument without '=' makes the whole command a usage error.
bool props(int argc, char **argv, int from, OlSim::Props *out) {
    for (int i = from; i < argc; ++i) {
        const char *eq = strchr(argv[i], '=');
        if (!eq) return false;
        out->emplace_back(std::string(argv[i], (size_t)(eq - argv[i])), eq + 1);
    }
    return true;
}

int run(OlSim *sim, int argc, char **argv) {
    // main calls this only with at least three arguments, so argv[2], the command after FILE,
    // exists.
    std::string cmd = argv[2];
    if (cmd == "stores") {
        for (const std::string &s : sim->Stores()) printf("%s\n", s.c_str());
        return 0;
    }
    if (cmd == "folders") {
        for (const std::string &s : sim->Stores())
            for (int no : {6, 9, 10, 13}) printf("%s\t%d\t%s\n", sim->DefaultFolder(no, 0).c_str(), no, s.c_str());
        return 0;
    }
    if (cmd == "addstore" && argc == 4) {
        printf("%s\n", sim->AddStore(argv[3]).c_str());
        return 0;
    }
    if (cmd == "addfolder" && argc == 6) {
        // TYPE is read with atoi; an empty id from AddFolder means the store refused, and the exit
        // code is 1.
        std::string id = sim->AddFolder(argv[3], argv[4], atoi(argv[5]));
        if (id.empty()) return 1;
        printf("%s\n", id.c_str());
        return 0;
    }
    // FOLDER and CLASS are required; with no Member=Value arguments the item is added with an
    // empty property list.
    if (cmd == "add" && argc >= 5) {
        OlSim::Props p;
        if (!props(argc, argv, 5, &p)) return usage();
        // The new EntryID goes to standard output so a test can address the item later; an empty
        // id from AddItem ends with 1.
        std::string id = sim->AddItem(folderOf(sim, argv[3]), classOf(argv[4]), p);
        if (id.empty()) return 1;
        printf("%s\n", id.c_str());
        return 0;
    }
    if (cmd == "set" && argc >= 4) {
        OlSim::Props p;
        if (!props(argc, argv, 4, &p)) return usage();
        return sim->SetProps(argv[3], p) ? 0 : 1;
    }
    if (cmd == "del" && argc == 4) return sim->DeleteItem(argv[3]) ? 0 : 1;
    if (cmd == "get" && argc == 5) {
        // A negative class marks an unknown EntryID, which ends with 1 instead of printing an
        // empty value.
        if (sim->ItemClass(argv[3]) < 0) return 1;
        printf("%s\n", sim->Get(argv[3], argv[4]).c_str());
        return 0;
    }
    if (cmd == "list" && argc <= 4) {
        std::vector<std::string> folders;
        if (argc == 4) {
            folders.push_back(folderOf(sim, argv[3]));
        } else {
            // Without FOLDER, each store's four default folders are listed, stores counted from 0
            // as DefaultFolder takes them.
            for (size_t s = 0; s < sim->Stores().size(); ++s)
                for (int no : {6, 9, 10, 13}) folders.push_back(sim->DefaultFolder(no, (int)s));
        }
        for (const std::string &f : folders)
            for (const std::string &id : sim->Items(f)) {
                int cls = sim->ItemClass(id);
                // Contacts are titled by FileAs and every other class by Subject; each line is
                // EntryID, class number, folder and title, tab-separated.
                std::string title = sim->Get(id, cls == OLSIM_CONTACT ? "FileAs" : "Subject");
                printf("%s\t%d\t%s\t%s\n", id.c_str(), cls, f.c_str(), title.c_str());
            }
        return 0;
    }
    return usage();
}

// "mail" selects the mail database; any other text is an address book number, with non-numbers
// reading as 0.
int notesDb(const char *s) { return !strcmp(s, "mail") ? NotesSim::MAIL : atoi(s); }

bool notesItems(int argc, char **argv, int from, NotesSim::Items *out) {
    for (int i = from; i < argc; ++i) {
        const char *eq = strchr(argv[i], '=');
        if (!eq || eq == argv[i]) return false;
        // A name ending in '#' writes a date: "Due#=2.5" stores item Due as the date 2.5 in OLE
        // days, while "Due=2.5" stores the text "2.5". No '=' or nothing before it is a usage
        // error.
        if (eq[-1] == '#')
            out->emplace_back(std::string(argv[i], (size_t)(eq - 1 - argv[i])), NotesSim::Value::Date(atof(eq + 1)));
        else
            out->emplace_back(std::string(argv[i], (size_t)(eq - argv[i])), NotesSim::Value::Text(eq + 1));
    }
    return true;
}

int runNotes(NotesSim *sim, int argc, char **argv) {
    // With --notes, argv[1] and argv[2] are the flag and FILE, so the command is argv[3] and its
    // operands start at argv[4].
    std::string cmd = argv[3];
    if (cmd == "books") {
        // Prints only the books' numbers, 0 up to one less than the count, for use as DB.
        for (int i = 0; i < sim->AddressBookCount(); ++i) printf("%d\n", i);
        return 0;
    }
    if (cmd == "addbook" && argc == 6) {
        // Any non-zero flag reads as true; the number AddAddressBook returns is printed for later
        // setbook or DB operands.
        printf("%d\n", sim->AddAddressBook(argv[4], atoi(argv[5]) != 0));
        return 0;
    }
    if (cmd == "setbook" && argc == 7) {
        sim->SetAddressBook(atoi(argv[4]), argv[5], atoi(argv[6]) != 0);
        return 0;
    }
    if (cmd == "mailkey" && argc == 5) {
        sim->SetMailKey(argv[4]);
        return 0;
    }
    if (cmd == "session" && argc == 6) {
        // Base 0 lets the session ID be written in decimal or, with a 0x prefix, in hex.
        sim->SetSessionText((int32_t)strtoul(argv[4], nullptr, 0), argv[5]);
        return 0;
    }
    if (cmd == "add" && argc >= 5) {
        NotesSim::Items items;
        if (!notesItems(argc, argv, 5, &items)) return usage();
        std::string id = sim->AddDocument(notesDb(argv[4]), items);
        if (id.empty()) return 1;
        printf("%s\n", id.c_str());
        return 0;
    }
    if (cmd == "set" && argc >= 5) {
        NotesSim::Items items;
        if (!notesItems(argc, argv, 5, &items)) return usage();
        return sim->SetItems(argv[4], items) ? 0 : 1;
    }
    // del and purge share DeleteDocument; only purge passes true as its second argument.
    if ((cmd == "del" || cmd == "purge") && argc == 5) return sim->DeleteDocument(argv[4], cmd == "purge") ? 0 : 1;
    if (cmd == "get" && argc == 6) {
        // Only a document whose State is 1 is read; any other state ends with 1 and prints
        // nothing.
        if (sim->State(argv[4]) != 1) return 1;
        printf("%s\n", sim->Get(argv[4], argv[5]).c_str());
        return 0;
    }
    if (cmd == "list" && argc <= 5) {
        std::vector<int> dbs;
        if (argc == 5) {
            dbs.push_back(notesDb(argv[4]));
        } else {
            // Without DB, every address book is listed first, then mail.
            for (int i = 0; i < sim->AddressBookCount(); ++i) dbs.push_back(i);
            dbs.push_back(NotesSim::MAIL);
        }
        for (int db : dbs)
            for (const std::string &id : sim->Documents(db)) {
                std::string form = sim->Get(id, "Form");
                // Person documents are titled by FirstName, others by Subject; the database column
                // shows "mail" for the mail database and the book number otherwise.
                std::string title = form == "Person" ? sim->Get(id, "FirstName") : sim->Get(id, "Subject");
                printf("%s\t%s\t%s\t%s\n", id.c_str(), form.c_str(), db == NotesSim::MAIL ? "mail" : std::to_string(db).c_str(),
                       title.c_str());
            }
        return 0;
    }
    return usage();
}

} // namespace

int main(int argc, char **argv) {
    // The Notes form needs FILE and a command; in either form the store is released once the
    // command has run, whatever its result.
    if (argc >= 4 && !strcmp(argv[1], "--notes")) {
        NotesSim *sim = NotesSim::Open(argv[2]);
        if (!sim) {
            fprintf(stderr, "pimstore: cannot open %s\n", argv[2]);
            return 1;
        }
        int rc = runNotes(sim, argc, argv);
        sim->Release();
        return rc;
    }
    if (argc < 3) return usage();
    OlSim *sim = OlSim::Open(argv[1]);
    if (!sim) {
        fprintf(stderr, "pimstore: cannot open %s\n", argv[1]);
        return 1;
    }
    int rc = run(sim, argc, argv);
    sim->Release();
    return rc;
}
