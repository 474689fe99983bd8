/*
 * Exercises the automation layer against a small server object defined here, whose instances share
 * one counter of live objects. That counter returning to zero shows that every reference taken by
 * variants, the running-object table, the factory path and the QelDispRef wrapper is released
 * again. The tests cover per-thread initialisation, creation through the in-process registry and
 * the ini file, the thread and initialisation checks on calls, deep variant copies, running
 * objects, the register hook, and the wrapper's text conversion through the local code page.
 */
#include "platform/qelauto.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <thread>

#include "base/csutil.h"
#include "platform/qelautodrv.h"

namespace {

// A small server: member 1 a long property, 2 a text property, 3 a method
// that answers a new child object, 4 a method echoing its arguments as an
// array numbered from 1. Counts its live references.
struct Obj {
    // refs starts at 1, the creator's reference; alive points to a counter shared with every child
    // the object makes, so one number covers a whole tree.
    QelDisp disp;
    int refs = 1;
    int value = 0;
    std::string text;
    int *alive;
};

uint32_t objAddRef(QelDisp *d) { return (uint32_t)++ static_cast<Obj *>(d->impl)->refs; }
// Deletes the object when the last reference goes and takes it off the live count, so a leaked
// reference shows as alive staying above zero.
uint32_t objRelease(QelDisp *d) {
    Obj *o = static_cast<Obj *>(d->impl);
    int n = --o->refs;
    if (n == 0) {
        --*o->alive;
        delete o;
    }
    return (uint32_t)n;
}
QelHr objInvoke(QelDisp *d, int32_t id, int kind, const QelVariant *args, int argc, QelVariant *res);

Obj *newObj(int *alive) {
    Obj *o = new Obj;
    o->alive = alive;
    ++*alive;
    QelDisp_init(&o->disp, o, objAddRef, objRelease, objInvoke);
    return o;
}

// The switch key packs member and kind; kinds 1, 2 and 4 are all below 8, so each pair gets its
// own value, e.g. member 2 put is 2 * 8 + 4 = 20. An unknown member, or a known member called with
// the wrong kind, falls through to MEMBERNOTFOUND.
QelHr objInvoke(QelDisp *d, int32_t id, int kind, const QelVariant *args, int argc, QelVariant *res) {
    Obj *o = static_cast<Obj *>(d->impl);
    switch (id * 8 + kind) {
    case 1 * 8 + QELDISP_GET: QelVariant_setI4(res, o->value); return QEL_S_OK;
    // The argument count is checked before args[0] is read, so a put with no arguments never
    // touches args.
    case 1 * 8 + QELDISP_PUT:
        if (argc != 1) return QEL_DISP_E_BADPARAMCOUNT;
        if (args[0].vt != QELVT_I4) return QEL_DISP_E_TYPEMISMATCH;
        o->value = args[0].i4;
        return QEL_S_OK;
    case 2 * 8 + QELDISP_GET: return QelVariant_setText(res, o->text.c_str());
    case 2 * 8 + QELDISP_PUT:
        if (argc != 1 || args[0].vt != QELVT_TEXT) return QEL_DISP_E_TYPEMISMATCH;
        o->text = args[0].text;
        return QEL_S_OK;
    // The child starts with one reference and setDisp adds a second; dropping the creator's leaves
    // the result variant holding the only one, which the wrapper test checks as refs == 1.
    case 3 * 8 + QELDISP_METHOD: {
        Obj *c = newObj(o->alive);
        QelVariant_setDisp(res, &c->disp);
        c->disp.release(&c->disp);
        return QEL_S_OK;
    }
    // Echoes the arguments into an array numbered from 1: element i + 1 receives a deep copy of
    // args[i], and the loop stops at the first failure.
    case 4 * 8 + QELDISP_METHOD: {
        QelHr hr = QelVariant_setArray(res, 1, argc);
        for (int i = 0; hr == QEL_S_OK && i < argc; ++i)
            hr = QelVariant_copy(QelVariant_arrayItem(res, i + 1), &args[i]);
        return hr;
    }
    }
    return QEL_DISP_E_MEMBERNOTFOUND;
}

// The store string becomes the text property, so a test can read it back through member 2.
QelHr objFactory(void *user, const char *, const char *store, QelDisp **out) {
    Obj *o = newObj(static_cast<int *>(user));
    o->text = store;
    *out = &o->disp;
    return QEL_S_OK;
}

// Automation initialised on this thread for the scope.
struct AutoInit {
    AutoInit() { QelAuto_init(); }
    ~AutoInit() { QelAuto_uninit(); }
};

// Assumes this thread starts uninitialised. The extra uninit calls show the count stays at 0, and
// the second thread sees 0 because the count is per thread.
TEST(QelAuto, InitCountsPerThreadAndNeverGoesBelowZero) {
    ASSERT_EQ(QelAuto_initCount(), 0);
    QelAuto_uninit();
    EXPECT_EQ(QelAuto_initCount(), 0);
    EXPECT_EQ(QelAuto_init(), QEL_S_OK);
    EXPECT_EQ(QelAuto_init(), QEL_S_FALSE);
    std::thread([] { EXPECT_EQ(QelAuto_initCount(), 0); }).join();
    QelAuto_uninit();
    QelAuto_uninit();
    QelAuto_uninit();
    EXPECT_EQ(QelAuto_initCount(), 0);
    EXPECT_EQ(QelAuto_init(), QEL_S_OK);
    QelAuto_uninit();
}

TEST(QelAuto, CreateNeedsInitAndAKnownClass) {
    int alive = 0;
    ASSERT_EQ(QelAuto_registerClass("Test.Obj", objFactory, &alive, "store.db"), QEL_S_OK);
    // d is preset to a non-null value to show that create clears *out even when it fails.
    QelDisp *d = reinterpret_cast<QelDisp *>(1);
    EXPECT_EQ(QelAuto_create("Test.Obj", &d), QEL_CO_E_NOTINITIALIZED);
    EXPECT_EQ(d, nullptr);
    {
        AutoInit ai;
        EXPECT_EQ(QelAuto_create("No.Such", &d), QEL_REGDB_E_CLASSNOTREG);
        EXPECT_EQ(QelAuto_create(nullptr, &d), QEL_E_INVALIDARG);
        ASSERT_EQ(QelAuto_create("Test.Obj", &d), QEL_S_OK);
        QelDispRef ref = QelDispRef::attach(d);
        EXPECT_EQ(ref.text(2), "store.db"); // the registration's store reaches the server
        EXPECT_EQ(alive, 1);
    }
    // The wrapper left scope at the closing brace; a count of 0 means it released the factory's
    // reference.
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(QelAuto_isRegistered("Test.Obj"), 1);
    QelAuto_revokeClass("Test.Obj");
    EXPECT_EQ(QelAuto_isRegistered("Test.Obj"), 0);
}

// The other thread first fails for not being initialised; after its own init it fails because the
// object is stamped with this thread.
TEST(QelAuto, CallsFromAnotherThreadOrUninitialisedFail) {
    int alive = 0;
    AutoInit ai;
    Obj *o = newObj(&alive);
    QelVariant r;
    QelVariant_init(&r);
    EXPECT_EQ(QelAuto_invoke(&o->disp, 1, QELDISP_GET, nullptr, 0, &r), QEL_S_OK);
    QelHr other = 0, otherInit = 0;
    std::thread([&] {
        QelVariant x;
        QelVariant_init(&x);
        otherInit = QelAuto_invoke(&o->disp, 1, QELDISP_GET, nullptr, 0, &x);
        QelAuto_init();
        other = QelAuto_invoke(&o->disp, 1, QELDISP_GET, nullptr, 0, &x);
        QelAuto_uninit();
    }).join();
    EXPECT_EQ(otherInit, QEL_CO_E_NOTINITIALIZED);
    EXPECT_EQ(other, QEL_RPC_E_WRONG_THREAD);
    EXPECT_EQ(QelAuto_invoke(nullptr, 1, QELDISP_GET, nullptr, 0, &r), QEL_E_POINTER);
    EXPECT_EQ(QelAuto_invoke(&o->disp, 99, QELDISP_GET, nullptr, 0, &r), QEL_DISP_E_MEMBERNOTFOUND);
    o->disp.release(&o->disp);
    EXPECT_EQ(alive, 0);
}

TEST(QelVariant, CopiesOwnTheirTextObjectsAndArrays) {
    int alive = 0;
    Obj *o = newObj(&alive);
    QelVariant a, b;
    QelVariant_init(&a);
    QelVariant_init(&b);
    ASSERT_EQ(QelVariant_setArray(&a, 1, 3), QEL_S_OK);
    QelVariant_setText(QelVariant_arrayItem(&a, 1), "x\xc3\xa9");
    QelVariant_setDisp(QelVariant_arrayItem(&a, 2), &o->disp);
    QelVariant_setBool(QelVariant_arrayItem(&a, 3), 1);
    EXPECT_EQ(QelVariant_arrayItem(&a, 0), nullptr);
    EXPECT_EQ(QelVariant_arrayItem(&a, 4), nullptr);
    EXPECT_EQ(QelVariant_arrayItem(&a, 3)->boolVal, -1);
    // Once the creator's reference is dropped, only the array element holds the object (refs 1).
    // The copy adds one (2), clearing a takes it back to 1, and clearing b destroys it.
    o->disp.release(&o->disp);
    EXPECT_EQ(o->refs, 1);
    ASSERT_EQ(QelVariant_copy(&b, &a), QEL_S_OK);
    EXPECT_EQ(o->refs, 2);
    QelVariant_clear(&a);
    EXPECT_STREQ(QelVariant_arrayItem(&b, 1)->text, "x\xc3\xa9");
    EXPECT_EQ(alive, 1);
    QelVariant_clear(&b);
    EXPECT_EQ(alive, 0);
    QelVariant_setDisp(&a, nullptr); // a null object is a dispatch variant too
    EXPECT_EQ(a.vt, QELVT_DISPATCH);
    QelVariant_clear(&a);
    EXPECT_EQ(a.vt, QELVT_EMPTY);
}

// registerActive takes a reference of its own, so the object survives the creator's release and
// getActive's release, and dies only at revoke.
TEST(QelAuto, RunningObjectsHoldAReferenceUntilRevoked) {
    int alive = 0;
    AutoInit ai;
    Obj *o = newObj(&alive);
    QelDisp *got = nullptr;
    EXPECT_EQ(QelAuto_getActive("Test.Running", &got), QEL_MK_E_UNAVAILABLE);
    ASSERT_EQ(QelAuto_registerActive("Test.Running", &o->disp), QEL_S_OK);
    o->disp.release(&o->disp);
    ASSERT_EQ(QelAuto_getActive("Test.Running", &got), QEL_S_OK);
    EXPECT_EQ(got, &o->disp);
    got->release(got);
    EXPECT_EQ(alive, 1);
    QelAuto_revokeActive("Test.Running");
    EXPECT_EQ(alive, 0);
}

// Test.Local has only LocalServer32, which counts for isRegistered but not for create, since
// create reads only Server. Test.Server names a library that cannot be loaded, so it reports
// DLLNOTFOUND.
TEST(QelAuto, RegistryFileNamesServersAndTheirPaths) {
    char dir[] = "/tmp/qelautoXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string ini = std::string(dir) + "/automation.ini";
    FILE *f = fopen(ini.c_str(), "w");
    fputs("[Test.Server]\nServer=NoSuchServerLib\nStore=/data/x.db\n[Test.Local]\nLocalServer32=/opt/app/srv.exe\n", f);
    fclose(f);
    setenv("QEL_AUTOMATION", ini.c_str(), 1);
    char out[256];
    EXPECT_EQ(QelAuto_registryPath(out, sizeof out), (int)ini.size());
    EXPECT_EQ(QelAuto_isRegistered("Test.Server"), 1);
    EXPECT_EQ(QelAuto_isRegistered("Test.Local"), 1);
    EXPECT_EQ(QelAuto_isRegistered("Test.Absent"), 0);
    EXPECT_GT(QelAuto_classValue("Test.Local", "LocalServer32", out, sizeof out), 0);
    EXPECT_STREQ(out, "/opt/app/srv.exe");
    EXPECT_EQ(QelAuto_classValue("Test.Local", "Store", out, sizeof out), -25);
    {
        AutoInit ai;
        QelDisp *d = nullptr;
        EXPECT_EQ(QelAuto_create("Test.Server", &d), QEL_CO_E_DLLNOTFOUND);
        EXPECT_EQ(QelAuto_create("Test.Local", &d), QEL_REGDB_E_CLASSNOTREG); // no server library here
    }
    unsetenv("QEL_AUTOMATION");
    remove(ini.c_str());
    rmdir(dir);
}

TEST(QelAuto, RegisterCommandGoesToTheHook) {
    // With no hook set, nothing runs and -95 comes back.
    EXPECT_EQ(QelAuto_runRegister("regsvr32 /s x.dll"), -95);
    std::string seen;
    QelAuto_setRegisterHook(
        [](void *u, const char *cmd) {
            *static_cast<std::string *>(u) = cmd;
            return 0;
        },
        &seen);
    EXPECT_EQ(QelAuto_runRegister("regsvr32 /s x.dll"), 0);
    EXPECT_EQ(seen, "regsvr32 /s x.dll");
    QelAuto_setRegisterHook(nullptr, nullptr);
}

// Copying a QelDispRef adds a reference and destroying the copy drops it. Text passes from the
// local charset to UTF-8 on the way to the server and back again on the way out.
TEST(QelDispRef, CopiesHoldReferencesAndTextsCrossInTheLocalCodePage) {
    int alive = 0;
    AutoInit ai;
    ASSERT_EQ(CsUtil_setLocalCharset("ISO-8859-1"), 0);
    {
        QelDispRef a = QelDispRef::attach(&newObj(&alive)->disp);
        Obj *o = static_cast<Obj *>(a.get()->impl);
        {
            QelDispRef b = a;
            EXPECT_EQ(o->refs, 2);
        }
        EXPECT_EQ(o->refs, 1);
        a.putText(2, "Jos\xe9");
        EXPECT_EQ(o->text, "Jos\xc3\xa9"); // the server sees UTF-8
        EXPECT_EQ(a.text(2), "Jos\xe9");
        a.putLong(1, 42);
        EXPECT_EQ(a.getLong(1), 42);
        QelDispRef child = a.object(3, QELDISP_METHOD);
        EXPECT_EQ(alive, 2);
        EXPECT_EQ(static_cast<Obj *>(child.get()->impl)->refs, 1);

        // Both cases end in QEL_DISP_E_MEMBERNOTFOUND thrown as QelAutoError: an unknown id, and a
        // known property called as a method.
        struct Case {
            int32_t id;
            int kind;
            QelHr want;
        } cases[] = {{99, QELDISP_GET, QEL_DISP_E_MEMBERNOTFOUND}, {2, QELDISP_METHOD, QEL_DISP_E_MEMBERNOTFOUND}};
        for (const Case &c : cases) {
            try {
                a.invoke(c.id, c.kind);
                ADD_FAILURE() << c.id;
            } catch (const QelAutoError &e) { EXPECT_EQ(e.hr, c.want) << c.id; }
        }
        try { // a text where a long is wanted is a type mismatch, not a zero
            a.getDate(1);
            ADD_FAILURE();
        } catch (const QelAutoError &e) { EXPECT_EQ(e.hr, QEL_DISP_E_TYPEMISMATCH); }
        // QelArg() passes an empty variant, which comes back EMPTY in element 3; the returned
        // array belongs to the test and is cleared.
        QelVariant arr = a.invoke(4, QELDISP_METHOD, {QelArg(7), QelArg::text("\xe9"), QelArg()});
        EXPECT_EQ(QelVariant_arrayItem(&arr, 1)->i4, 7);
        EXPECT_STREQ(QelVariant_arrayItem(&arr, 2)->text, "\xc3\xa9");
        EXPECT_EQ(QelVariant_arrayItem(&arr, 3)->vt, QELVT_EMPTY);
        QelVariant_clear(&arr);
    }
    EXPECT_EQ(alive, 0);
    CsUtil_setLocalCharset(nullptr);
}

} // namespace
