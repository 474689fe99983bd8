// pimstore: makes, lists and edits OutlookSim store files by member names,
// for tests that prepare or check a store another process uses.
// Stands on OutlookSim's fixture operations.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "sim/pim/outlooksim.h"

namespace {

int usage() {
    fputs("usage: pimstore FILE stores | folders | addstore NAME | addfolder STOREID NAME TYPE\n"
          "       | add FOLDER CLASS Member=Value... | set ENTRYID Member=Value... | del ENTRYID\n"
          "       | list [FOLDER] | get ENTRYID MEMBER\n"
          "FOLDER is an EntryID or default:N (N as GetDefaultFolder takes it); CLASS is\n"
          "contact, appointment, task, mail or the class number; dates are OLE day numbers.\n",
          stderr);
    return 2;
}

struct Name {
    const char *name;
    int cls;
} const kClasses[] = {
    {"contact", OLSIM_CONTACT}, {"appointment", OLSIM_APPOINTMENT}, {"task", OLSIM_TASK}, {"mail", OLSIM_MAIL}};

int classOf(const char *s) {
    for (const Name &n : kClasses)
        if (!strcmp(s, n.name)) return n.cls;
    return atoi(s);
}

std::string folderOf(OlSim *sim, const char *s) {
    if (!strncmp(s, "default:", 8)) return sim->DefaultFolder(atoi(s + 8));
    return s;
}

bool props(int argc, char **argv, int from, OlSim::Props *out) {
    for (int i = from; i < argc; ++i) {
        const char *eq = strchr(argv[i], '=');
        if (!eq) return false;
        out->emplace_back(std::string(argv[i], (size_t)(eq - argv[i])), eq + 1);
    }
    return true;
}

int run(OlSim *sim, int argc, char **argv) {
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
        std::string id = sim->AddFolder(argv[3], argv[4], atoi(argv[5]));
        if (id.empty()) return 1;
        printf("%s\n", id.c_str());
        return 0;
    }
    if (cmd == "add" && argc >= 5) {
        OlSim::Props p;
        if (!props(argc, argv, 5, &p)) return usage();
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
        if (sim->ItemClass(argv[3]) < 0) return 1;
        printf("%s\n", sim->Get(argv[3], argv[4]).c_str());
        return 0;
    }
    if (cmd == "list" && argc <= 4) {
        std::vector<std::string> folders;
        if (argc == 4) {
            folders.push_back(folderOf(sim, argv[3]));
        } else {
            for (size_t s = 0; s < sim->Stores().size(); ++s)
                for (int no : {6, 9, 10, 13}) folders.push_back(sim->DefaultFolder(no, (int)s));
        }
        for (const std::string &f : folders)
            for (const std::string &id : sim->Items(f)) {
                int cls = sim->ItemClass(id);
                std::string title = sim->Get(id, cls == OLSIM_CONTACT ? "FileAs" : "Subject");
                printf("%s\t%d\t%s\t%s\n", id.c_str(), cls, f.c_str(), title.c_str());
            }
        return 0;
    }
    return usage();
}

} // namespace

int main(int argc, char **argv) {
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
