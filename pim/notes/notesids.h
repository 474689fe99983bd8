// The groupware server's dispatch ids of the members both Notes connectors
// and the simulated server use. Stands on the automation stand-in's types.
#pragma once
#include <stdint.h>

#include "platform/qelauto.h"

// Dispatch ids of the members used; one id names different members on different classes.
namespace NotesId {
enum : int32_t {
    // session
    Initialize = 0x60020025,
    AddressBooks = 0x60020000,
    GetDbDirectory = 0x60020022,
    UserName = 0x60020005,
    KeyFirst = 0x6002000e,
    KeySecond = 0x60020006,
    // database directory
    OpenMailDatabase = 0x60020007,
    // database
    IsAddressBook = 0x60020015,
    Open = 0x6002003c,
    DbKey = 0x6002001d,
    Search = 0x60020041,
    CreateDocument = 0x6002002a,
    GetDocumentByUNID = 0x60020032,
    Recycle = 0x60020028,
    // collection
    Count = 0x60020000,
    GetFirstDocument = 0x60020008,
    GetNextDocument = 0x6002000a,
    // document
    IsDeleted = 0x6002000c,
    LastModified = 0x60020016,
    UniversalID = 0x60020018,
    GetItemValue = 0x60020032,
    HasItem = 0x60020033,
    CreateRichTextItem = 0x6002002e,
    Remove = 0x60020036,
    ReplaceItemValue = 0x6002003a,
    Save = 0x6002003b,
};
} // namespace NotesId

// What the server reports for a universal id it has no document for.
#define NOTES_E_NOTFOUND ((QelHr)0x80040FFBu)
