#ifndef NOX_NCHARSETCONV_H
#define NOX_NCHARSETCONV_H

namespace nox {

// Character-set conversion between the codes the library uses:
//   CP_UTF8   (1) UTF-8
//   CP_WIDE   (2) the wide encoding of the platform's wide file calls (wchar_t)
//   CP_SYSTEM (4) the system multibyte code page: the charset of the
//                 environment's locale, or UTF-8 where that locale is plain
//                 ASCII (the C locale), since Linux file names are bytes.
// Not thread-safe per object; use one object per thread.
class NCharsetConv {
public:
    enum { CP_UTF8 = 1, CP_WIDE = 2, CP_SYSTEM = 4 };

    NCharsetConv(int nFrom, int nTo);
    ~NCharsetConv();
    NCharsetConv(const NCharsetConv&) = delete;
    NCharsetConv& operator=(const NCharsetConv&) = delete;

    // Chooses the pair of codes for the next Conv. Returns 0, or -1 for an
    // unknown code.
    int SetCP(int nFrom, int nTo);

    // Converts `nSrcLen` bytes of `src` (a wide source counts bytes too; a
    // negative length means "up to the terminating zero"). Zero-fills `dst`
    // over `nDstCap` bytes and writes the result zero-terminated within that
    // capacity (a wide result ends with a zero wchar_t).
    // Returns the number of bytes written without the terminator, or -1 for
    // null arguments, input that does not convert, or a result that does not
    // fit; then `dst` is left all zero.
    int Conv(const char* src, int nSrcLen, char* dst, int nDstCap);

    // True when the system multibyte code page is UTF-8 itself.
    static bool SystemIsUtf8();

private:
    int m_nFrom;
    int m_nTo;
};

}  // namespace nox

#endif  // NOX_NCHARSETCONV_H
