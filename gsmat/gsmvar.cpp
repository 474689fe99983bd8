// Build variants of the phonebook and SMS terminals: what each family of
// handset builds does differently, as options and data a plug-in chooses by
// name. Stands on nothing; PbTe and SmsTe read it.
#include "gsmat/gsmvar.h"

#include "base/strutil.h"

namespace {

// The standard set-up sends +CSMS=0, passing over a refusal, then runs the PDU-or-text step, where
// every error ends the set-up.
const GsmVarStep kInitStd[] = {
    {GSMVAR_CMD, "+CSMS=0", GSMVAR_ERR_FAULT, nullptr, 0, -1, -1},
    {GSMVAR_PDU_OR_TEXT, nullptr, GSMVAR_ERR_ANY, nullptr, 0, -1, -1},
    {GSMVAR_END, nullptr, 0, nullptr, 0, -1, -1},
};

// Samsung V200 and P408: PDU mode only on the models that support it,
// detailed text-mode headers otherwise.
const GsmVarStep kInitByModel[] = {
    {GSMVAR_CMD, "+CSMS=0", GSMVAR_ERR_FAULT, nullptr, 0, -1, -1},
    {GSMVAR_MODE_BY_MODEL, nullptr, GSMVAR_ERR_ANY, nullptr, 0, -1, -1},
    {GSMVAR_CMD, "+CSDH=1", GSMVAR_ERR_ANY, nullptr, 0, -1, -1},
    {GSMVAR_CHOOSE_CS, nullptr, GSMVAR_ERR_ANY, nullptr, 0, -1, -1},
    {GSMVAR_END, nullptr, 0, nullptr, 0, -1, -1},
};

// Samsung E600 and S300: text mode with detailed headers.
const GsmVarStep kInitTextCsdh[] = {
    {GSMVAR_CMD, "+CSMS=0", GSMVAR_ERR_ANY, nullptr, 0, -1, -1},
    {GSMVAR_CMD, "+CMGF=1", GSMVAR_ERR_ANY, nullptr, 0, 1, -1},
    {GSMVAR_CMD, "+CSDH=1", GSMVAR_ERR_ANY, "+CME", 0, -1, -1},
    {GSMVAR_CHOOSE_CS, nullptr, GSMVAR_ERR_ANY, nullptr, 0, -1, -1},
    {GSMVAR_END, nullptr, 0, nullptr, 0, -1, -1},
};

// Samsung E700 family: text mode always.
const GsmVarStep kInitText[] = {
    {GSMVAR_CMD, "+CSMS=0", GSMVAR_ERR_FAULT, nullptr, 0, -1, -1},
    {GSMVAR_CMD, "+CMGF=1", GSMVAR_ERR_ANY, "+CME", 0, 1, -1},
    {GSMVAR_CHOOSE_CS, nullptr, GSMVAR_ERR_ANY, nullptr, 0, -1, -1},
    {GSMVAR_END, nullptr, 0, nullptr, 0, -1, -1},
};

// Samsung C100: PDU mode in the GSM set, with settling pauses around it.
const GsmVarStep kInitPduWait[] = {
    {GSMVAR_WAIT, nullptr, 0, nullptr, 100, -1, -1},
    {GSMVAR_CMD, "+CSMS=0", GSMVAR_ERR_FAULT, nullptr, 0, -1, -1},
    {GSMVAR_CMD, "+CMGF=0", GSMVAR_ERR_ANY, nullptr, 0, 0, -1},
    {GSMVAR_CMD, "+CSCS=\"GSM\"", GSMVAR_ERR_FAULT, nullptr, 0, -1, 0},
    {GSMVAR_WAIT, nullptr, 0, nullptr, 100, -1, -1},
    {GSMVAR_END, nullptr, 0, nullptr, 0, -1, -1},
};

// Philips and the PDU-only Motorola phones.
const GsmVarStep kInitPdu[] = {
    {GSMVAR_CMD, "+CSMS=0", GSMVAR_ERR_FAULT, nullptr, 0, -1, -1},
    {GSMVAR_CMD, "+CMGF=0", GSMVAR_ERR_ANY, nullptr, 0, 0, -1},
    {GSMVAR_CMD, "+CSCS=\"GSM\"", GSMVAR_ERR_FAULT, nullptr, 0, -1, 0},
    {GSMVAR_END, nullptr, 0, nullptr, 0, -1, -1},
};

// NULL-ended, because GsmVar_modelIn stops at the first null. Each name matches as a
// case-insensitive part of the model, so "SGH-X450" matches "X450".
const char *const kX450[] = {"X450", "X458", nullptr};

// Value-initialised, so every option is 0, every pointer NULL and storKind is GSMVAR_STOR_HOST.
// Every family below starts from it and changes only what differs.
GsmVar std_() {
    GsmVar v{};
    v.name = "Standard";
    v.smsInit = kInitStd;
    return v;
}

// The Samsung AT phonebook: field types, settling waits around reads and writes.
GsmVar samsungPb(const char *name, bool echo) {
    // Built on std_, so smsInit stays kInitStd unless the caller replaces it.
    GsmVar v = std_();
    v.name = name;
    // SamsungC100 passes false here, so it shares the phonebook options without the echo-tolerant
    // forms.
    v.echoTolerant = echo;
    v.fieldTypes = 1;
    v.pbEmptyReset = 1;
    // These waits are in milliseconds.
    v.pbEntryWait = 200;
    v.pbBatchWait = 400;
    v.pbWriteWait = 300;
    return v;
}

GsmVar samsungV200(const char *name) {
    GsmVar v = samsungPb(name, true);
    v.smsInit = kInitByModel;
    // The same list decides both PDU mode at set-up and which text reads by index are taken
    // unchanged.
    v.pduModels = kX450;
    v.rawReadModels = kX450;
    v.textDcsHeader = 1;
    v.pdu322 = 1;
    v.pduLog = 1;
    return v;
}

GsmVar samsungE600(const char *name) {
    GsmVar v = samsungPb(name, true);
    v.pbInfoByLine = 1;
    v.pbGsmNameCut3 = 1;
    v.smsInit = kInitTextCsdh;
    v.txTextToa = 1;
    v.textRaw = 1;
    v.pdu322 = 1;
    v.pduLog = 1;
    return v;
}

// indexWait is the pause in ms after each index read: 0 for SamsungC100, 300 for SamsungOther.
GsmVar samsungC100(const char *name, int indexWait) {
    GsmVar v = samsungPb(name, false);
    v.smsInit = kInitPduWait;
    v.txTextSwitch = 1;
    v.txTextSwitchWait = 300;
    v.byIndexOnly = 1;
    v.indexWait = indexWait;
    v.delExtraReply = 1;
    return v;
}

GsmVar samsungE700(const char *name) {
    // Not built from samsungPb, so these phones get none of the phonebook options.
    GsmVar v = std_();
    v.name = name;
    v.echoTolerant = 1;
    v.smsInit = kInitText;
    v.txTextReset = 1;
    return v;
}

// Adds a 3000 ms pause before every +CMGS or +CMGW, with the standard set-up.
GsmVar siemensX65() {
    GsmVar v = std_();
    v.name = "SiemensX65";
    v.txPreWait = 3000;
    return v;
}

GsmVar siemensC62() {
    GsmVar v = std_();
    v.name = "SiemensC62";
    v.storRefusedSim = 1;
    v.storUnknown = 1;
    return v;
}

// With pduOnly false the standard set-up stays. In either case the in box and out box are counted
// together.
GsmVar motorola(const char *name, bool pduOnly) {
    GsmVar v = std_();
    v.name = name;
    if (pduOnly) v.smsInit = kInitPdu;
    v.storKind = GSMVAR_STOR_BOXES;
    v.stor[0] = "IM";
    v.stor[1] = "OM";
    v.stor[2] = "MT";
    return v;
}

GsmVar philips(const char *name) {
    GsmVar v = std_();
    v.name = name;
    v.smsInit = kInitPdu;
    v.storKind = GSMVAR_STOR_ONE;
    v.stor[0] = "SM";
    v.storeLenOnly = 1;
    return v;
}

// v is taken by value, so the copy gets the new name and the source is left as it was.
GsmVar named(GsmVar v, const char *name) {
    v.name = name;
    return v;
}

// Entry 0 must stay std_() named "Standard", because GsmVar_std returns its address and GsmVar_get
// finds "Standard" through it. Names must differ regardless of case, since lookup returns the
// first match. Pointers into this array stay valid for the whole program.
const GsmVar kVariants[] = {
    std_(),
    samsungV200("SamsungV200"),
    samsungV200("SamsungP408"),
    samsungE600("SamsungE600"),
    samsungE600("SamsungS300"),
    samsungC100("SamsungC100", 0),
    samsungC100("SamsungOther", 300),
    samsungE700("SamsungE700"),
    samsungE700("SamsungX600"),
    samsungE700("SamsungE800"),
    siemensX65(),
    siemensC62(),
    motorola("MotorolaC350", false),
    motorola("MotorolaC650", true),
    motorola("MotorolaV600", true),
    motorola("MotorolaE398", true),
    philips("Philips855"),
    philips("Philips535"),
    philips("Philips530"),
    named(std_(), "MotorolaE365"),
};

} // namespace

QEL_BEGIN_DECLS

const GsmVar *GsmVar_std(void) { return &kVariants[0]; }

const GsmVar *GsmVar_get(const char *name) {
    // A null or empty name means the standard variant; "Standard" itself is found by the loop.
    if (!name || !name[0]) return GsmVar_std();
    for (const GsmVar &v : kVariants)
        if (StrUtil_stricmp(v.name, name) == 0) return &v;
    // Unlike an empty name, an unknown one gives NULL, not the standard variant.
    return nullptr;
}

int GsmVar_modelIn(const char *const *names, const char *model) {
    // A missing list or model counts as no match.
    if (!names || !model) return 0;
    for (; *names; names++)
        if (StrUtil_stristr(model, *names)) return 1;
    return 0;
}

QEL_END_DECLS
