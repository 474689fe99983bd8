// The connectors' way to call automation objects: a holder of one object
// reference per copy, typed gets, puts and method calls by dispatch id, texts
// in the local code page on this side and UTF-8 in the variants, and a failed
// call thrown as QelAutoError. Header only, so each connector carries its own
// copy and no exception crosses a library boundary. Stands on the automation stand-in and the charset converter.
#pragma once
#include <string.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "base/csutil.h"
#include "platform/qelauto.h"

// A failed automation call; the connectors catch it where their calls end.
struct QelAutoError {
    QelHr hr;
};

namespace qelauto {

inline std::string localToUtf8(const std::string &local) {
    std::vector<char> buf(local.size() * 3 + 1);
    int n = CsUtil_localToUtf8(local.c_str(), buf.data(), (int)buf.size());
    return n < 0 ? std::string() : std::string(buf.data(), (size_t)n);
}

inline std::string utf8ToLocal(const char *utf8) {
    if (!utf8) return std::string();
    size_t len = strlen(utf8);
    std::vector<char> buf(len * 4 + 1);
    int n = CsUtil_utf8ToLocal(utf8, buf.data(), (int)buf.size());
    return n < 0 ? std::string() : std::string(buf.data(), (size_t)n);
}

} // namespace qelauto

// One argument; owns its variant.
class QelArg {
public:
    QelArg() { QelVariant_init(&v_); } // missing: an empty variant
    QelArg(int32_t i) : QelArg() { QelVariant_setI4(&v_, i); }
    QelArg(QelDisp *d) : QelArg() { QelVariant_setDisp(&v_, d); }
    QelArg(const QelArg &o) : QelArg() { QelVariant_copy(&v_, &o.v_); }
    QelArg &operator=(const QelArg &o) {
        QelVariant_copy(&v_, &o.v_);
        return *this;
    }
    ~QelArg() { QelVariant_clear(&v_); }

    static QelArg text(const std::string &local) {
        QelArg a;
        if (QEL_FAILED(QelVariant_setText(&a.v_, qelauto::localToUtf8(local).c_str())))
            throw QelAutoError{QEL_E_OUTOFMEMORY};
        return a;
    }
    static QelArg date(double d) {
        QelArg a;
        QelVariant_setDate(&a.v_, d);
        return a;
    }
    static QelArg boolean(bool b) {
        QelArg a;
        QelVariant_setBool(&a.v_, b);
        return a;
    }
    const QelVariant &variant() const { return v_; }

private:
    QelVariant v_;
};

// One reference to an automation object; copies add references.
class QelDispRef {
public:
    QelDispRef() = default;
    // Takes over a reference the caller owns.
    static QelDispRef attach(QelDisp *d) {
        QelDispRef r;
        r.d_ = d;
        return r;
    }
    QelDispRef(const QelDispRef &o) : d_(o.d_) {
        if (d_) d_->addRef(d_);
    }
    QelDispRef(QelDispRef &&o) noexcept : d_(o.d_) { o.d_ = nullptr; }
    QelDispRef &operator=(QelDispRef o) noexcept {
        std::swap(d_, o.d_);
        return *this;
    }
    ~QelDispRef() { reset(); }

    void reset() {
        if (d_) d_->release(d_);
        d_ = nullptr;
    }
    QelDisp *get() const { return d_; }
    explicit operator bool() const { return d_ != nullptr; }

    // The member's result; throws QelAutoError when the call fails.
    QelVariant invoke(int32_t id, int kind, std::initializer_list<QelArg> args = {}) const {
        std::vector<QelVariant> v;
        v.reserve(args.size());
        for (const QelArg &a : args) v.push_back(a.variant()); // borrowed: the QelArgs keep them
        QelVariant out;
        QelVariant_init(&out);
        QelHr hr = QelAuto_invoke(d_, id, kind, v.data(), (int)v.size(), &out);
        if (QEL_FAILED(hr)) {
            QelVariant_clear(&out);
            throw QelAutoError{hr};
        }
        return out;
    }

    // Typed results: a result of another type is a type mismatch.
    QelDispRef object(int32_t id, int kind, std::initializer_list<QelArg> args = {}) const {
        QelVariant r = invoke(id, kind, args);
        if (r.vt == QELVT_DISPATCH) {
            QelDisp *d = r.disp; // the variant's reference becomes ours
            r.vt = QELVT_EMPTY;
            return attach(d);
        }
        bool none = r.vt == QELVT_EMPTY || r.vt == QELVT_NULL;
        QelVariant_clear(&r);
        if (!none) throw QelAutoError{QEL_DISP_E_TYPEMISMATCH};
        return QelDispRef();
    }
    std::string text(int32_t id, int kind = QELDISP_GET, std::initializer_list<QelArg> args = {}) const {
        QelVariant r = invoke(id, kind, args);
        if (r.vt == QELVT_EMPTY || r.vt == QELVT_NULL) return std::string();
        if (r.vt != QELVT_TEXT) {
            QelVariant_clear(&r);
            throw QelAutoError{QEL_DISP_E_TYPEMISMATCH};
        }
        std::string s = qelauto::utf8ToLocal(r.text);
        QelVariant_clear(&r);
        return s;
    }
    int32_t getLong(int32_t id) const {
        QelVariant r = invoke(id, QELDISP_GET);
        int32_t v = r.vt == QELVT_I4 ? r.i4 : r.vt == QELVT_BOOL ? r.boolVal : 0;
        bool ok = r.vt == QELVT_I4 || r.vt == QELVT_BOOL;
        QelVariant_clear(&r);
        if (!ok) throw QelAutoError{QEL_DISP_E_TYPEMISMATCH};
        return v;
    }
    bool getBool(int32_t id) const { return getLong(id) != 0; }
    double getDate(int32_t id) const {
        QelVariant r = invoke(id, QELDISP_GET);
        bool ok = r.vt == QELVT_DATE;
        double d = ok ? r.date : 0;
        QelVariant_clear(&r);
        if (!ok) throw QelAutoError{QEL_DISP_E_TYPEMISMATCH};
        return d;
    }
    void put(int32_t id, const QelArg &value) const {
        QelVariant r = invoke(id, QELDISP_PUT, {value});
        QelVariant_clear(&r);
    }
    void putText(int32_t id, const std::string &local) const { put(id, QelArg::text(local)); }
    void putLong(int32_t id, int32_t v) const { put(id, QelArg(v)); }
    void putDate(int32_t id, double d) const { put(id, QelArg::date(d)); }
    void putBool(int32_t id, bool b) const { put(id, QelArg::boolean(b)); }
    void call(int32_t id, std::initializer_list<QelArg> args = {}) const {
        QelVariant r = invoke(id, QELDISP_METHOD, args);
        QelVariant_clear(&r);
    }

private:
    QelDisp *d_ = nullptr;
};
