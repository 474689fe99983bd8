// The simulated phone's IrMC synchronisation service (target "IRMC-SYNC") on
// its OBEX server: device information, per store an information log, the
// whole store, items by index and by LUID with change counters, cc.log and a
// bounded change log, and the faults phones show. Stands on the OBEX server.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "sim/families/obex/simobex.h"
#include "sim/simengine.h"
#include "sim/simfamily.h"

struct SimIrmcItem {
    std::string luid;
    std::string data; // the vCard or vCalendar without its X-IRMC-LUID line
    int cc = 0;       // the change counter of its last change
    std::string ts;   // time stamp of its last change
};

struct SimIrmcChange {
    char action = 'M'; // M changed or added, D deleted, H hard deleted
    int cc = 0;
    std::string ts;
    std::string luid;
};

struct SimIrmcStore {
    std::string name, ext;
    std::map<int, SimIrmcItem> items; // by level-3 index
    int maxRecords = 500;
    int cc = 0;           // the store's change counter
    int nextLuid = 1;
    std::vector<SimIrmcChange> log;
    int logFloor = 0;     // the log holds every change after this counter
};

struct SimIrmcFaults {
    int noLuidItem = 0;      // the Nth item of the whole store (1: the first) lacks X-IRMC-LUID
    bool noLuids = false;     // no item of the whole store carries X-IRMC-LUID (a phone without LUIDs)
    bool noAnswerIds = false; // level-4 PUT answers carry neither LUID nor change counter
    bool addLines = false;    // additions logged as "A" lines
    bool noCcInLog = false;   // log lines carry a time stamp but no change counter
    int cutInItem = 0;        // the whole store's object ends inside its Nth item (1: the first), before its END
};

struct SimIrmc {
    SimEngine &engine;
    std::map<std::string, SimIrmcStore> stores; // by store name: pb, cal, msg, nt
    SimIrmcFaults faults;
    size_t logMax = 200;    // changes the log keeps (profile key irmc-log-max)
    std::string did = "1";  // database id, new after a whole-store clear
    std::string iel = "0x10"; // the access levels info.log announces (profile key irmc-iel)
    std::string fields;       // the phonebook's X-IRMC-FIELDS rows, CR LF each (key irmc-fields: a file of rows)
    explicit SimIrmc(SimEngine &e);
};

// Registers the IrMC service with the engine's OBEX server (family kind
// "irmc", named after "obex": "obex;irmc"). Keys: irmc-pb (a vCard file, relative to the profile,
// seeding the phonebook), irmc-max (Maximum-Records), irmc-log-max, irmc-fields (a file of the
// phonebook's field rows, one a line, for its info.log).
void SimIrmc_register(SimEngine &e);
SimIrmc *SimIrmc_of(SimEngine &e);
// Loads vCards from text as the phonebook; items keep an X-IRMC-LUID they carry.
void SimIrmc_seed(SimIrmc &m, const std::string &store, const std::string &text);
// Text control: "irmc noluid N", "irmc noluids 0|1", "irmc cutin N", "irmc noids 0|1", "irmc alines 0|1",
// "irmc nocc 0|1", "irmc logmax N", "irmc max STORE N" (the store's records at
// most), "irmc change STORE LUID" (the phone's
// user edits an item), "irmc put STORE LUID|- HEX" (the user writes or adds an
// item's text; answers its LUID), "irmc count STORE" (items), "irmc fields
// ROW..." (the phonebook's field rows; none: the standard ones): 0 done, -1 unknown.
int SimIrmc_control(SimIrmc &m, const std::string &args, std::string &out);

extern const SimFamily SimFamily_irmc;
