/*
 * Converts text between the supported codes with iconv. Each code number maps to an iconv charset
 * name and a unit size: a missing name marks the code as unknown, and the unit size decides how
 * the end of the input is found and how much room the terminator takes. Conv works on the pair
 * stored by the constructor or SetCP and opens and closes its own converter, so no conversion
 * state carries over between calls.
 */
#include "NCharsetConv.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <string>

namespace nox {

namespace {

// The charset behind the system multibyte code page: the environment's
// locale, read without touching the process's own locale; an ASCII-only
// locale (C/POSIX) counts as UTF-8, the convention of Linux file names.
const std::string& SystemCharset() {
    // Worked out once, on first use, so a later change of the environment is not seen. The string
    // never changes afterwards, which keeps the pointer CharsetName returns valid.
    static const std::string charset = [] {
        std::string name = "UTF-8";
        locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        if (loc != static_cast<locale_t>(0)) {
            const char* codeset = nl_langinfo_l(CODESET, loc);
            if (codeset && *codeset && std::strcmp(codeset, "ANSI_X3.4-1968") != 0 &&
                std::strcmp(codeset, "ASCII") != 0 && std::strcmp(codeset, "US-ASCII") != 0) {
                name = codeset;
            }
            freelocale(loc);
        }
        return name;
    }();
    return charset;
}

const char* CharsetName(int nCode) {
    switch (nCode) {
        case NCharsetConv::CP_UTF8:
            return "UTF-8";
        case NCharsetConv::CP_WIDE:
            // Naming the byte order keeps iconv from putting a byte order mark in front of the
            // text.
            return sizeof(wchar_t) == 4 ? "UTF-32LE" : "UTF-16LE";
        case NCharsetConv::CP_SYSTEM:
            return SystemCharset().c_str();
        default:
            return nullptr;
    }
}

size_t UnitSize(int nCode) { return nCode == NCharsetConv::CP_WIDE ? sizeof(wchar_t) : 1; }

}  // namespace

bool NCharsetConv::SystemIsUtf8() {
    const std::string& name = SystemCharset();
    return name == "UTF-8" || name == "utf8" || name == "UTF8";
}

NCharsetConv::NCharsetConv(int nFrom, int nTo) : m_nFrom(nFrom), m_nTo(nTo) {}

NCharsetConv::~NCharsetConv() = default;

int NCharsetConv::SetCP(int nFrom, int nTo) {
    // Both codes are checked before either is stored, so a failed call leaves the old pair in
    // force.
    if (!CharsetName(nFrom) || !CharsetName(nTo)) return -1;
    m_nFrom = nFrom;
    m_nTo = nTo;
    return 0;
}

int NCharsetConv::Conv(const char* src, int nSrcLen, char* dst, int nDstCap) {
    if (!src || !dst || nDstCap < 1) return -1;
    std::memset(dst, 0, static_cast<size_t>(nDstCap));
    const char* from = CharsetName(m_nFrom);
    const char* to = CharsetName(m_nTo);
    if (!from || !to) return -1;

    const size_t inUnit = UnitSize(m_nFrom);
    size_t inLen;
    if (nSrcLen < 0) {
        inLen = inUnit == 1 ? std::strlen(src)
                            : std::wcslen(reinterpret_cast<const wchar_t*>(src)) * inUnit;
    } else {
        inLen = static_cast<size_t>(nSrcLen);
        // A zero inside the given length ends the text, as for a C string.
        if (inUnit == 1) {
            inLen = strnlen(src, inLen);
        } else {
            const wchar_t* w = reinterpret_cast<const wchar_t*>(src);
            size_t units = inLen / inUnit, i = 0;
            while (i < units && w[i] != L'\0') ++i;
            // Whole units only: 10 bytes of 4-byte wchar_t give 2 units, so inLen is at most 8.
            inLen = i * inUnit;
        }
    }

    const size_t outUnit = UnitSize(m_nTo);
    if (static_cast<size_t>(nDstCap) < outUnit) return -1;
    size_t outRoom = static_cast<size_t>(nDstCap) - outUnit;  // keep room for the zero
    if (inLen == 0) return 0;

    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
    char* in = const_cast<char*>(src);
    char* out = dst;
    size_t inLeft = inLen;
    size_t outLeft = outRoom;
    size_t r = iconv(cd, &in, &inLeft, &out, &outLeft);
    // Writes any closing shift sequence a stateful charset needs; it takes room in dst as the text
    // does.
    if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &out, &outLeft);
    iconv_close(cd);
    // iconv also fails on a character cut off at the end, and by then part of the text may be in
    // dst.
    if (r == static_cast<size_t>(-1) || inLeft != 0) {
        std::memset(dst, 0, static_cast<size_t>(nDstCap));
        return -1;
    }
    return static_cast<int>(outRoom - outLeft);
}

}  // namespace nox
