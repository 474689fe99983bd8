// What README.md says the suite does not do, held against the built
// plug-ins: every phone HandsetFtpd refuses (its plug-in hands out no file
// folder) is named there, and nothing named there is served; every phone
// whose folder renames nothing is named there, and no other.
#include <gtest/gtest.h>

#include <ctype.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/qelerr.h"
#include "base/strutil.h"
#include "msoth/kit/testing/plugfix.h"
#include "msoth/kit/testing/plugload.h"
#include "msoth/msfld.h"
#include "msoth/msitf.h"
#include "msoth/msplug.h"
#ifdef QEL_E2E_NOKIA
#include "handsets/nokia/testing/nkplugfix.h"
#endif

namespace {

struct Model {
    std::string maker, model, modelId;
};

struct Plug {
    std::string name, category;
    std::vector<Model> rows;
};

// Every handset plug-in of the build (a library with the plug-in entry
// points; the connection libraries have none), with its model table.
std::vector<Plug> builtPlugs() {
    std::vector<Plug> out;
    std::vector<std::string> files;
    for (const auto &e : std::filesystem::directory_iterator(std::string(QEL_BIN_DIR) + "/MsMngPlugs"))
        files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    for (const std::string &f : files) {
        if (f.rfind("lib", 0) != 0 || f.size() < 7 || f.compare(f.size() - 3, 3, ".so") != 0) continue;
        Plug p;
        p.name = f.substr(3, f.size() - 6);
        if (PlugLoad_exports(PlugLoad_built(p.name.c_str())).find("MsPlug_getSupp\n") == std::string::npos) continue;
        PlugLib lib(PlugLoad_built(p.name.c_str()));
        EXPECT_TRUE(lib.ok()) << p.name;
        if (!lib.ok()) continue;
        const char *category = nullptr;
        const MsModelRow *rows = nullptr;
        int n = lib.getSupp(&category, &rows);
        p.category = category ? category : "";
        auto text = [](const char *t) { return std::string(t ? t : ""); };
        for (int i = 0; i < n; i++) p.rows.push_back({text(rows[i].maker), text(rows[i].model), text(rows[i].modelId)});
        out.push_back(p);
    }
    return out;
}

// The operations (MsFld_getOpSupp) of the file folder the plug-in hands out
// to a phone that reports m, on the link HandsetFtpd has here (a cable); -1
// when it hands out none. Each try loads the plug-in afresh: some keep what
// their first init was given until they are unloaded.
int32_t folderOps(const Plug &p, const Model &m) {
    PlugFixLog log;
    PlugLib lib(PlugLoad_built(p.name.c_str()));
    EXPECT_TRUE(lib.ok()) << p.name;
    if (!lib.ok()) return -1;
    void *fld = nullptr;
    int32_t ops = -1;
    auto ask = [&] {
        if (lib.getItf(MSITF_FLD, &fld) != 0 || !fld) return;
        ops = 0;
        MsFld_getOpSupp(static_cast<MsFld *>(fld), &ops);
    };
    if (p.category == "Nokia") {
#ifdef QEL_E2E_NOKIA
        NkConnBlock *b = NkPlugFix_connect(m.model.c_str(), m.modelId.c_str());
        EXPECT_EQ(lib.init(reinterpret_cast<MsMng *>(b), nullptr, 0), 0) << p.name << " " << m.model;
        ask();
        lib.cleanup();
        MsMng_disconnect(reinterpret_cast<MsMng *>(b));
#else
        ADD_FAILURE() << p.name << ": a Nokia plug-in without the scripted core";
#endif
    } else {
        PlugFixConn conn(m.maker.c_str(), m.model.c_str(), m.modelId.c_str());
        EXPECT_EQ(lib.init(&conn.mng, nullptr, 0), 0) << p.name << " " << m.model << "\n" << log.text;
        ask();
        lib.cleanup();
    }
    return ops;
}

bool servesFolder(const Plug &p, const Model &m) { return folderOps(p, m) >= 0; }

// The text between README's markers <!-- NAME --> and <!-- /NAME -->.
std::string readmeBlock(const std::string &name) {
    std::ifstream f(std::string(QEL_SOURCE_DIR) + "/README.md");
    std::stringstream ss;
    ss << f.rdbuf();
    std::string all = ss.str(), open = "<!-- " + name + " -->", close = "<!-- /" + name + " -->";
    size_t b = all.find(open), e = all.find(close);
    if (b == std::string::npos || e == std::string::npos || e < b) return "";
    return all.substr(b + open.size(), e - b - open.size());
}

// The text holds word as a whole word (not inside a longer name).
bool names(const std::string &text, const std::string &word) {
    auto wordChar = [](char c) { return isalnum((unsigned char)c) != 0; };
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        size_t end = at + word.size();
        if ((at == 0 || !wordChar(text[at - 1])) && (end == text.size() || !wordChar(text[end]))) return true;
    }
    return false;
}

TEST(Readme, NamesEveryPhoneTheFtpServerRefusesAndNoOther) {
    std::string refused = readmeBlock("refused-phones");
    ASSERT_FALSE(refused.empty()) << "README.md has no <!-- refused-phones --> block";
    std::vector<Plug> plugs = builtPlugs();
    ASSERT_FALSE(plugs.empty());
    for (const Plug &p : plugs) {
        SCOPED_TRACE(p.name);
        std::vector<std::string> without;
        for (const Model &m : p.rows)
            if (!servesFolder(p, m)) without.push_back(m.model);
        if (without.size() == p.rows.size()) {
            EXPECT_TRUE(names(refused, p.name)) << p.name << " hands out no folder: README must name it";
            continue;
        }
        if (!without.empty()) {
            EXPECT_TRUE(names(refused, p.name)) << p.name << " refuses some models: README must name it";
            for (const std::string &model : without)
                EXPECT_TRUE(names(refused, model)) << p.name << " refuses " << model << ": README must name it";
            continue;
        }
        if (!names(refused, p.name)) continue;
        // Named, yet it serves every phone of its own rows: it must refuse a
        // phone of its maker that the README means (another plug-in's row).
        bool refusesOne = false;
        for (const Plug &q : plugs)
            for (const Model &m : q.rows)
                if (&q != &p && !p.rows.empty() && StrUtil_stricmp(m.maker.c_str(), p.rows[0].maker.c_str()) == 0 &&
                    names(refused, m.model) && !servesFolder(p, m))
                    refusesOne = true;
        EXPECT_TRUE(refusesOne) << p.name << " serves a folder to every phone, but README names it as refused";
    }
}

TEST(Readme, NamesEveryPhoneWhoseFolderRenamesNothingAndNoOther) {
    std::string listed = readmeBlock("no-rename");
    ASSERT_FALSE(listed.empty()) << "README.md has no <!-- no-rename --> block";
    for (const Plug &p : builtPlugs()) {
        SCOPED_TRACE(p.name);
        std::vector<std::string> served, without;
        for (const Model &m : p.rows) {
            int32_t ops = folderOps(p, m);
            if (ops < 0) continue;
            served.push_back(m.model);
            if (!(ops & MSFLD_REN)) without.push_back(m.model);
        }
        if (without.empty()) {
            EXPECT_FALSE(names(listed, p.name)) << p.name << " renames, but README says it does not";
            continue;
        }
        EXPECT_TRUE(names(listed, p.name)) << p.name << " renames nothing: README must name it";
        if (without.size() == served.size()) continue;
        for (const std::string &model : without)
            EXPECT_TRUE(names(listed, model)) << p.name << " renames nothing on " << model << ": README must name it";
    }
}

} // namespace
