// icalcheck: re-parses a file of vCards or vCalendars with libical's
// vCard/vCalendar parser and prints each object's properties as
// "index<TAB>OBJECT/PROP<TAB>value", so a test script can check them.
// Exit code 1 when the parser reported an error. Stands on libicalvcal.
#include <libical/vcc.h>
#include <libical/vobject.h>
#include <stdio.h>

#include <string>

namespace {

int g_errors = 0;

void onError(char *s) {
    std::string e = s ? s : "";
    if (e.find("pop on empty Object Stack") != std::string::npos) return; // said at the end of every input
    fprintf(stderr, "icalcheck: %s\n", e.c_str());
    ++g_errors;
}

std::string str(VObject *o) {
    if (vObjectValueType(o) == VCVT_USTRINGZ) {
        char *s = fakeCString(vObjectUStringZValue(o));
        std::string r = s;
        deleteStr(s);
        return r;
    }
    if (vObjectValueType(o) == VCVT_STRINGZ) return vObjectStringZValue(o);
    return "";
}

void dump(int index, VObject *o, const std::string &prefix) {
    VObjectIterator it;
    initPropIterator(&it, o);
    while (moreIteration(&it)) {
        VObject *p = nextVObject(&it);
        std::string name = prefix + vObjectName(p);
        std::string v = str(p);
        for (char &c : v)
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        printf("%d\t%s\t%s\n", index, name.c_str(), v.c_str());
        dump(index, p, name + "/");
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: icalcheck FILE\n");
        return 2;
    }
    registerMimeErrorHandler(onError);
    VObject *list = Parse_MIME_FromFileName(argv[1]);
    int index = 0;
    for (VObject *o = list; o; o = nextVObjectInList(o), ++index) {
        printf("%d\t%s\t\n", index, vObjectName(o));
        dump(index, o, std::string(vObjectName(o)) + "/");
    }
    cleanVObjects(list);
    return g_errors ? 1 : 0;
}
