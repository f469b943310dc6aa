// The Windows backend of the character-set conversion (the iconv one is
// NCharsetConv.cpp; the build compiles one of them). Every conversion passes
// through UTF-16, the wide encoding of Windows; the system code page is the
// ANSI code page (GetACP()).
#include <windows.h>
// <windows.h> defines CP_UTF8 (65001) as a macro, which would replace the
// class's own constant of that name; the Windows value is kUtf8CodePage.
#undef CP_UTF8

#include "NCharsetConv.h"

#include <cstring>
#include <cwchar>
#include <vector>

namespace nox {

namespace {

const UINT kUtf8CodePage = 65001;

// The Windows code page of a library code, or 0 for the wide encoding and
// for an unknown code (see IsKnown).
UINT CodePage(int nCode) {
    switch (nCode) {
        case NCharsetConv::CP_UTF8:
            return kUtf8CodePage;
        case NCharsetConv::CP_SYSTEM:
            return GetACP();
        default:
            return 0;
    }
}

bool IsKnown(int nCode) {
    return nCode == NCharsetConv::CP_UTF8 || nCode == NCharsetConv::CP_WIDE ||
           nCode == NCharsetConv::CP_SYSTEM;
}

// Multibyte text to UTF-16; false for bytes that are not valid text in the
// code page.
bool ToUtf16(UINT nCodePage, const char* src, int nLen, std::vector<wchar_t>* pOut) {
    const int units = MultiByteToWideChar(nCodePage, MB_ERR_INVALID_CHARS, src, nLen, nullptr, 0);
    if (units <= 0) return false;
    pOut->resize(static_cast<size_t>(units));
    return MultiByteToWideChar(nCodePage, MB_ERR_INVALID_CHARS, src, nLen, pOut->data(), units) ==
           units;
}

// UTF-16 to multibyte text; false for unpaired surrogates and for characters
// the code page cannot hold (no best-fit or default character is accepted).
bool FromUtf16(UINT nCodePage, const wchar_t* src, int nUnits, std::vector<char>* pOut) {
    const bool utf8 = nCodePage == kUtf8CodePage;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* pUsedDefault = utf8 ? nullptr : &usedDefault;
    const int bytes =
        WideCharToMultiByte(nCodePage, flags, src, nUnits, nullptr, 0, nullptr, pUsedDefault);
    if (bytes <= 0 || usedDefault) return false;
    pOut->resize(static_cast<size_t>(bytes));
    if (WideCharToMultiByte(nCodePage, flags, src, nUnits, pOut->data(), bytes, nullptr,
                            pUsedDefault) != bytes) {
        return false;
    }
    return !usedDefault;
}

}  // namespace

bool NCharsetConv::SystemIsUtf8() { return GetACP() == kUtf8CodePage; }

NCharsetConv::NCharsetConv(int nFrom, int nTo) : m_nFrom(nFrom), m_nTo(nTo) {}

NCharsetConv::~NCharsetConv() = default;

int NCharsetConv::SetCP(int nFrom, int nTo) {
    if (!IsKnown(nFrom) || !IsKnown(nTo)) return -1;
    m_nFrom = nFrom;
    m_nTo = nTo;
    return 0;
}

int NCharsetConv::Conv(const char* src, int nSrcLen, char* dst, int nDstCap) {
    if (!src || !dst || nDstCap < 1) return -1;
    std::memset(dst, 0, static_cast<size_t>(nDstCap));
    if (!IsKnown(m_nFrom) || !IsKnown(m_nTo)) return -1;

    const bool wideIn = m_nFrom == CP_WIDE;
    const bool wideOut = m_nTo == CP_WIDE;
    const size_t outUnit = wideOut ? sizeof(wchar_t) : 1;
    if (static_cast<size_t>(nDstCap) < outUnit) return -1;
    const size_t outRoom = static_cast<size_t>(nDstCap) - outUnit;  // keep room for the zero

    // A zero inside the given length ends the text, as for a C string.
    size_t inUnits;
    if (wideIn) {
        const wchar_t* w = reinterpret_cast<const wchar_t*>(src);
        const size_t limit = nSrcLen < 0 ? SIZE_MAX : static_cast<size_t>(nSrcLen) / sizeof(wchar_t);
        inUnits = 0;
        while (inUnits < limit && w[inUnits] != L'\0') ++inUnits;
    } else {
        inUnits = nSrcLen < 0 ? std::strlen(src) : strnlen(src, static_cast<size_t>(nSrcLen));
    }
    if (inUnits == 0) return 0;

    std::vector<wchar_t> wide;
    const wchar_t* pWide;
    int nWideUnits;
    if (wideIn) {
        pWide = reinterpret_cast<const wchar_t*>(src);
        nWideUnits = static_cast<int>(inUnits);
        // Checks the UTF-16 itself: a lone surrogate is not text.
        std::vector<char> probe;
        if (!FromUtf16(kUtf8CodePage, pWide, nWideUnits, &probe)) return -1;
    } else {
        if (!ToUtf16(CodePage(m_nFrom), src, static_cast<int>(inUnits), &wide)) return -1;
        pWide = wide.data();
        nWideUnits = static_cast<int>(wide.size());
    }

    size_t outBytes;
    if (wideOut) {
        outBytes = static_cast<size_t>(nWideUnits) * sizeof(wchar_t);
        if (outBytes > outRoom) return -1;
        std::memcpy(dst, pWide, outBytes);
    } else {
        std::vector<char> out;
        if (!FromUtf16(CodePage(m_nTo), pWide, nWideUnits, &out)) return -1;
        outBytes = out.size();
        if (outBytes > outRoom) return -1;
        std::memcpy(dst, out.data(), outBytes);
    }
    return static_cast<int>(outBytes);
}

}  // namespace nox
