// N records: field positions drive splitting, joining and display order.
// Stands on the field splitter.
#include "base/vcardname.h"

#include <cstring>
#include <string>

#include "base/vpifield.h"

int VcardName_dec(VcardName *name, const char *text) {
    if (!name) return -81;
    VcardName_clear(name);
    struct {
        char *p;
        int width;
    } f[] = {{name->family, 80}, {name->given, 80}, {name->additional, 32}, {name->prefix, 32}, {name->suffix, 32}};
    const char *p = text ? text : "";
    // Stops when the text runs out, leaving later fields empty from the clear.
    for (size_t i = 0; i < 5 && p; ++i) p = VpiField_next(p, f[i].p, f[i].width);
    return 0;
}

int VcardName_toStr(const VcardName *name, char *buf, int size) {
    // All five fields are joined, empty ones included, so a field's position carries its meaning.
    const char *f[] = {name->family, name->given, name->additional, name->prefix, name->suffix};
    return VpiField_join(buf, size, f, 5);
}

int VcardName_fmt(const VcardName *name, char *buf, int size, const char *separator, int eastern) {
    // West reads prefix, given, additional, family, suffix. East starts from suffix and family and
    // ends with prefix.
    const char *west[] = {name->prefix, name->given, name->additional, name->family, name->suffix};
    const char *east[] = {name->suffix, name->family, name->given, name->additional, name->prefix};
    // The result of VpiField_display is not passed on, so the function returns 0 whatever was
    // written.
    VpiField_display(buf, size, eastern ? east : west, 5, separator);
    return 0;
}

void VcardName_clear(VcardName *name) {
    if (name) memset(name, 0, sizeof *name);
}
