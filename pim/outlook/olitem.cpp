// The Outlook objects the connectors hold: the members they call by dispatch
// id, the three item classes with the members every item has, and wrapping
// an item by its class. Stands on the automation driver.
#include "pim/outlook/olitem.h"

int ClassToDataType(int cls) {
    switch (cls) {
    case OL_CLASS_APPOINTMENT: return OL_TYPE_APPOINTMENT;
    case OL_CLASS_CONTACT: return OL_TYPE_CONTACT;
    case OL_CLASS_TASK: return OL_TYPE_TASK;
    }
    return OL_TYPE_NONE;
}

std::unique_ptr<OlItem> WrapLiveItem(const QelDispRef &item) {
    if (!item) return nullptr;
    switch (ClassToDataType(item.getLong(OlId::Class))) {
    case OL_TYPE_APPOINTMENT: return std::make_unique<OlAppointment>(item);
    case OL_TYPE_CONTACT: return std::make_unique<OlContact>(item);
    case OL_TYPE_TASK: return std::make_unique<OlTask>(item);
    }
    return nullptr;
}

std::unique_ptr<OlItem> WrapItem(const QelDispRef &item) {
    try {
        return WrapLiveItem(item);
    } catch (const QelAutoError &) { return nullptr; }
}
