// A working folder for tests of the registry, the connection manager and the
// folder server: MsMngPlugs/ with copies of the chosen test libraries,
// ini/set.ini, files/ as the phone's folder; the test runs inside it.
// Stands on std::filesystem and the program-folder override.
#pragma once
#include <initializer_list>
#include <string>

class TestWorkDir {
public:
    // Copies the named libraries (file names in the test-library folder),
    // enters the folder and points the program folder at bin/ (FrontKit).
    explicit TestWorkDir(std::initializer_list<const char *> libs);
    ~TestWorkDir();
    TestWorkDir(const TestWorkDir &) = delete;
    TestWorkDir &operator=(const TestWorkDir &) = delete;

    void writeIni(const std::string &text) const;
    // Full path of a copied library, of a file in files/.
    std::string plug(const char *lib) const;
    std::string file(const std::string &name) const;

    std::string path;
    std::string files;

private:
    std::string oldCwd_;
};
