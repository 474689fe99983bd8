// ADR records: field positions drive splitting, joining and display order.
// Stands on the field splitter.
#include "base/vcardaddr.h"

#include <cstring>
#include <string>

#include "base/csutil.h"
#include "base/vpifield.h"

// A null record gives -81.
int VcardAddr_dec(VcardAddr *addr, const char *text) {
    if (!addr) return -81;
    // Cleared first so fields missing from the text stay empty.
    VcardAddr_clear(addr);
    // The widths equal the sizes of the record's arrays, so VpiField_next never writes past a
    // field.
    struct {
        char *p;
        int width;
    } f[] = {{addr->pobox, 128}, {addr->extended, 128},  {addr->street, 128}, {addr->locality, 64},
             {addr->region, 64}, {addr->postalCode, 16}, {addr->country, 32}};
    const char *p = text ? text : "";
    // Stops when the text runs out: "PO;;Main St" fills only the first three fields.
    for (size_t i = 0; i < 7 && p; ++i) p = VpiField_next(p, f[i].p, f[i].width);
    return 0;
}

int VcardAddr_toStr(const VcardAddr *addr, char *buf, int size) {
    const char *f[] = {addr->pobox,  addr->extended,   addr->street, addr->locality,
                       addr->region, addr->postalCode, addr->country};
    // All seven fields are joined, empty ones included, so each value keeps its position.
    return VpiField_join(buf, size, f, 7);
}

int VcardAddr_fmt(const VcardAddr *addr, char *buf, int size, const char *separator, int eastern) {
    if (!buf || size <= 0) return 0;
    // The postal code is in neither order. It is appended afterwards.
    const char *west[] = {addr->pobox, addr->extended, addr->street, addr->locality, addr->region, addr->country};
    const char *east[] = {addr->country, addr->region, addr->locality, addr->street, addr->extended, addr->pobox};
    int n = VpiField_display(buf, size, eastern ? east : west, 6, separator);
    if (addr->postalCode[0]) {
        std::string tail = std::string(" (") + addr->postalCode + ")";
        // The tail, " (12345)" or 8 bytes for postal code 12345, is limited to the room left
        // before the terminator, size - 1 - n.
        const int k = CsUtil_utf8Fit(tail.data(), static_cast<int>(tail.size()), size - 1 - n);
        memcpy(buf + n, tail.data(), static_cast<size_t>(k));
        n += k;
        buf[n] = 0;
    }
    return n;
}

void VcardAddr_clear(VcardAddr *addr) {
    if (addr) memset(addr, 0, sizeof *addr);
}
