// The Outlook objects the connectors hold: the members they call by dispatch
// id, the three item classes with the members every item has, and wrapping
// an item by its class. Failed calls throw QelAutoError (caught by the
// callers). Stands on the automation driver.
#pragma once
#include <memory>
#include <string>

#include "platform/qelautodrv.h"

// Dispatch ids of the members used, as Outlook's type library numbers them.
namespace OlId {
enum : int32_t {
    // _Application
    CreateItem = 0x010A,
    GetNamespace = 0x0110,
    // _NameSpace
    GetFolderFromID = 0x2108,
    GetItemFromID = 0x2109,
    GetDefaultFolder = 0x210B,
    PickFolder = 0x210E,
    // MAPIFolder
    Items = 0x3100,
    DefaultItemType = 0x3106,
    StoreID = 0x3108,
    // _Items
    Count = 0x0050,
    Item = 0x0051,
    GetFirst = 0x0056,
    GetNext = 0x0057,
    Restrict = 0x0064,
    // every item (and EntryID of folders)
    EntryID = 0xF01E,
    Class = 0xF00A,
    LastModificationTime = 0x3008,
    Delete = 0xF04A,
    Save = 0xF048,
    Move = 0xF034,
    // appointments and tasks
    Subject = 0x0037,
    Body = 0x9100,
    Importance = 0x0017,
    Start = 0x820D,
    End = 0x820E,
    Location = 0x8208,
    ReminderMinutesBeforeStart = 0x8501,
    ReminderSet = 0x8503,
    DueDate = 0x8105,
    DateCompleted = 0x810F,
    ReminderTime = 0x8502,
    // contacts
    FullName = 0x3001,
    FileAs = 0x8005,
    FirstName = 0x3A06,
    LastName = 0x3A11,
    CompanyName = 0x3A16,
    JobTitle = 0x3A17,
    Birthday = 0x3A42,
    BusinessTelephoneNumber = 0x3A08,
    HomeTelephoneNumber = 0x3A09,
    MobileTelephoneNumber = 0x3A1C,
    OtherTelephoneNumber = 0x3A1F,
    PagerNumber = 0x3A21,
    OtherFaxNumber = 0x3A23,
    BusinessFaxNumber = 0x3A24,
    HomeFaxNumber = 0x3A25,
    Email1Address = 0x8083,
    Email2Address = 0x8093,
    Email3Address = 0x80A3,
    WebPage = 0x802B,
    HomeAddress = 0x801A,
    HomeAddressCity = 0x3A59,
    HomeAddressCountry = 0x3A5A,
    HomeAddressPostalCode = 0x3A5B,
    HomeAddressState = 0x3A5C,
    HomeAddressStreet = 0x3A5D,
    BusinessAddress = 0x801B,
    BusinessAddressStreet = 0x8045,
    BusinessAddressCity = 0x8046,
    BusinessAddressState = 0x8047,
    BusinessAddressPostalCode = 0x8048,
    BusinessAddressCountry = 0x8049,
    OtherAddress = 0x801C,
    OtherAddressCity = 0x3A5F,
    OtherAddressCountry = 0x3A60,
    OtherAddressPostalCode = 0x3A61,
    OtherAddressState = 0x3A62,
    OtherAddressStreet = 0x3A63,
};
} // namespace OlId

// Item classes (Class) and the connectors' folder types.
enum { OL_CLASS_APPOINTMENT = 26, OL_CLASS_CONTACT = 40, OL_CLASS_TASK = 48 };
enum { OL_TYPE_NONE = -1, OL_TYPE_APPOINTMENT = 1, OL_TYPE_CONTACT = 2, OL_TYPE_TASK = 3 };

// Outlook's empty date, 4501-01-01.
constexpr double OL_NO_DATE = 949998.0;

// One Outlook item; the subclasses name its kind.
class OlItem {
public:
    explicit OlItem(QelDispRef d) : d_(std::move(d)) {}
    virtual ~OlItem() = default;
    virtual int FolderType() const = 0;

    std::string GetEntryID() const { return d_.text(OlId::EntryID); }
    void Delete() const { d_.call(OlId::Delete); }
    // A new item bound for a folder other than its type's default one: its
    // first Save is the Move there (Outlook saves what it moves), so the item
    // is stored once, whole, where it belongs. Moved first, a host killed
    // before the values went in would leave an empty contact in that folder.
    void SaveInto(QelDispRef folder) { into_ = std::move(folder); }
    void Save() const {
        if (!into_) {
            d_.call(OlId::Save);
            return;
        }
        QelDispRef moved = Move(into_);
        if (!moved) throw QelAutoError{QEL_E_POINTER};
        d_ = std::move(moved); // Outlook hands back the item in its new folder
        into_ = QelDispRef();
    }
    double GetLastModificationTime() const { return d_.getDate(OlId::LastModificationTime); }
    QelDispRef Move(const QelDispRef &folder) const {
        return d_.object(OlId::Move, QELDISP_METHOD, {QelArg(folder.get())});
    }
    int32_t GetClass() const { return d_.getLong(OlId::Class); }

    // Typed members of the item's kind, by dispatch id.
    std::string Text(int32_t id) const { return d_.text(id); }
    void PutText(int32_t id, const std::string &local) const { d_.putText(id, local); }
    int32_t Long(int32_t id) const { return d_.getLong(id); }
    void PutLong(int32_t id, int32_t v) const { d_.putLong(id, v); }
    double Date(int32_t id) const { return d_.getDate(id); }
    void PutDate(int32_t id, double v) const { d_.putDate(id, v); }
    bool Bool(int32_t id) const { return d_.getBool(id); }
    void PutBool(int32_t id, bool v) const { d_.putBool(id, v); }
    const QelDispRef &Disp() const { return d_; }

private:
    // Save may replace the item by its moved self: the conversions that save
    // it hold the wrapper const.
    mutable QelDispRef d_, into_;
};

class OlAppointment : public OlItem {
public:
    using OlItem::OlItem;
    int FolderType() const override { return OL_TYPE_APPOINTMENT; }
};
class OlContact : public OlItem {
public:
    using OlItem::OlItem;
    int FolderType() const override { return OL_TYPE_CONTACT; }
};
class OlTask : public OlItem {
public:
    using OlItem::OlItem;
    int FolderType() const override { return OL_TYPE_TASK; }
};

// 1, 2, 3 for the appointment, contact and task classes, else -1.
int ClassToDataType(int cls);
// A wrapper holding its own reference to the item, or null for a null item,
// another class, or when Class cannot be read. Never throws.
std::unique_ptr<OlItem> WrapItem(const QelDispRef &item);
// The same, but a Class that cannot be read throws QelAutoError: callers that
// take a missing item for a deleted one must not take a failed call for one.
std::unique_ptr<OlItem> WrapLiveItem(const QelDispRef &item);
