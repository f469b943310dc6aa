/*
 * Turns a JPEG, TIFF or BMP file into a small JPEG, and bytes into Base64 text. Make reads the
 * whole file, DecodeAtLeast picks a decoder by the leading bytes, Shrink averages the pixels down
 * to the allowed box and EncodeJpeg packs the result. The decoders agree on one layout, which
 * Shrink depends on: rows from the top, three bytes per pixel in R, G, B order, no row padding.
 * They also share one pixel limit. Make reports a failure as false plus a short reason.
 */
#include "CThumbnail.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <jpeglib.h>
#include <tiffio.h>

#include "JpegError.h"
#include "PictureEncoder.h"

namespace picrec_tools {

namespace {

// Larger pictures are refused rather than decoded into gigabytes.
const int64_t kMaxPixels = 64LL * 1024 * 1024;

// Plain C-style frame, as libjpeg's longjmp needs. Decodes at the largest
// of libjpeg's reduced scales that still covers `nMinWidth` (thumbnails
// need no more). `*ppRgb` is malloc'ed; the caller frees it.
bool DecodeJpegRaw(const unsigned char* pData, size_t nLen, int nMinWidth, unsigned char** ppRgb,
                   int* pnWidth, int* pnHeight) {
    // Only plain data lives in this frame: a longjmp out of libjpeg would skip the destructors of
    // C++ objects such as vectors.
    jpeg_decompress_struct cinfo;
    JpegError err;
    // Zeroed first, so that the destroy call in the error branch finds no stale pointers even when
    // jpeg_create_decompress itself fails.
    std::memset(&cinfo, 0, sizeof(cinfo));
    *ppRgb = nullptr;
    cinfo.err = err.Install();
    // Returns 0 on the direct pass; a jump to err.jump comes back here with a nonzero value. The
    // buffer pointer is kept in the caller's variable, not in a local changed after setjmp, so its
    // value is still reliable for the free.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(*ppRgb);
        *ppRgb = nullptr;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, pData, static_cast<unsigned long>(nLen));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    // Example: 1920 wide with nMinWidth 320. Halving gives 960, then 480, both wide enough; 240 is
    // not, so the denominator stops at 4 and the decoded width is 480.
    while (cinfo.scale_denom < 8 &&
           cinfo.image_width / (cinfo.scale_denom * 2) >= static_cast<unsigned>(nMinWidth)) {
        cinfo.scale_denom *= 2;
    }
    jpeg_start_decompress(&cinfo);
    const size_t nRow = static_cast<size_t>(cinfo.output_width) * 3;
    // The output size is the scaled one, so a big JPEG can pass when its reduced form fits the
    // limit. The test comes before the allocation that depends on it.
    if (static_cast<int64_t>(cinfo.output_width) * cinfo.output_height > kMaxPixels ||
        cinfo.output_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    *ppRgb = static_cast<unsigned char*>(std::malloc(nRow * cinfo.output_height));
    if (!*ppRgb) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // jpeg_read_scanlines advances output_scanline itself, which moves both the loop and the
    // target row.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = *ppRgb + static_cast<size_t>(cinfo.output_scanline) * nRow;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    *pnWidth = static_cast<int>(cinfo.output_width);
    *pnHeight = static_cast<int>(cinfo.output_height);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// libtiff reads from memory through these.
struct TiffSource {
    // Borrowed from the caller; it must outlive the TIFF handle.
    const std::vector<unsigned char>* pData;
    toff_t nPos;
};

tsize_t TiffRead(thandle_t h, tdata_t pBuf, tsize_t n) {
    TiffSource* p = static_cast<TiffSource*>(h);
    const toff_t nSize = p->pData->size();
    // Seeking may leave the position past the end. Without this test the unsigned subtraction
    // below would wrap to a huge count.
    if (p->nPos >= nSize) return 0;
    const tsize_t nTake = static_cast<tsize_t>(std::min<toff_t>(static_cast<toff_t>(n), nSize - p->nPos));
    std::memcpy(pBuf, p->pData->data() + p->nPos, static_cast<size_t>(nTake));
    p->nPos += static_cast<toff_t>(nTake);
    return nTake;
}
// TIFFClientOpen wants a full set of callbacks; the file is opened for reading, so this one has
// nothing to do.
tsize_t TiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
// The position is not clamped here; TiffRead answers 0 bytes when it lies at or beyond the end.
toff_t TiffSeek(thandle_t h, toff_t nOff, int nWhence) {
    TiffSource* p = static_cast<TiffSource*>(h);
    if (nWhence == SEEK_SET) p->nPos = nOff;
    if (nWhence == SEEK_CUR) p->nPos += nOff;
    if (nWhence == SEEK_END) p->nPos = p->pData->size() + nOff;
    return p->nPos;
}
// Nothing to release: the source sits on DecodeTiff's stack and the bytes belong to its caller.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TiffSource*>(h)->pData->size(); }
// 0 means that no mapping is available, so libtiff goes through TiffRead. The "m" in the open mode
// asks for the same.
int TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TiffUnmap(thandle_t, tdata_t, toff_t) {}

bool DecodeTiff(const std::vector<unsigned char>& vecFile, std::vector<unsigned char>* pRgb,
                int* pnWidth, int* pnHeight) {
    // These handlers are global to libtiff, so its messages stay silent for other users in the
    // process too.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TiffSource src{&vecFile, 0};
    TIFF* pTiff = TIFFClientOpen("thumbnail", "rm", &src, TiffRead, TiffWrite, TiffSeek, TiffClose,
                                 TiffSize, TiffMap, TiffUnmap);
    if (!pTiff) return false;
    uint32_t nWidth = 0, nHeight = 0;
    TIFFGetField(pTiff, TIFFTAG_IMAGEWIDTH, &nWidth);
    TIFFGetField(pTiff, TIFFTAG_IMAGELENGTH, &nHeight);
    // Width and height start at 0, so a file lacking either tag is refused here, before any pixel
    // memory is reserved.
    bool bOk = nWidth > 0 && nHeight > 0 && static_cast<int64_t>(nWidth) * nHeight <= kMaxPixels;
    std::vector<uint32_t> vecRgba;
    if (bOk) {
        vecRgba.resize(static_cast<size_t>(nWidth) * nHeight);
        // Asking for top-left orientation puts the top row first, whatever the file's own row
        // order.
        bOk = TIFFReadRGBAImageOriented(pTiff, nWidth, nHeight, vecRgba.data(),
                                        ORIENTATION_TOPLEFT, 0) == 1;
    }
    // Closed before the result is tested, so success and failure both release the handle.
    TIFFClose(pTiff);
    if (!bOk) return false;
    // Alpha is dropped: four bytes per pixel become three.
    pRgb->resize(vecRgba.size() * 3);
    for (size_t i = 0; i < vecRgba.size(); ++i) {
        (*pRgb)[i * 3] = static_cast<unsigned char>(TIFFGetR(vecRgba[i]));
        (*pRgb)[i * 3 + 1] = static_cast<unsigned char>(TIFFGetG(vecRgba[i]));
        (*pRgb)[i * 3 + 2] = static_cast<unsigned char>(TIFFGetB(vecRgba[i]));
    }
    *pnWidth = static_cast<int>(nWidth);
    *pnHeight = static_cast<int>(nHeight);
    return true;
}

// Little-endian read without a bounds check: the caller must ensure that n + 3 is inside `v`. Each
// byte is widened before its shift, so a high top byte does not land in the sign bit of an int.
uint32_t Le32(const std::vector<unsigned char>& v, size_t n) {
    return static_cast<uint32_t>(v[n]) | static_cast<uint32_t>(v[n + 1]) << 8 |
           static_cast<uint32_t>(v[n + 2]) << 16 | static_cast<uint32_t>(v[n + 3]) << 24;
}

// Uncompressed 24- and 32-bit BMP, rows bottom-up or (negative height)
// top-down.
bool DecodeBmp(const std::vector<unsigned char>& v, std::vector<unsigned char>* pRgb,
               int* pnWidth, int* pnHeight) {
    // A 14-byte file header plus a 40-byte info header; the fixed offsets read below all fall
    // inside them.
    if (v.size() < 54) return false;
    const uint32_t nOffset = Le32(v, 10);
    const int32_t nWidth = static_cast<int32_t>(Le32(v, 18));
    const int32_t nRawHeight = static_cast<int32_t>(Le32(v, 22));
    const int nBits = v[28] | v[29] << 8;
    const uint32_t nCompression = Le32(v, 30);
    const bool bTopDown = nRawHeight < 0;
    // Widened before negating, because the lowest int32_t has no positive counterpart.
    const int64_t nHeight = bTopDown ? -static_cast<int64_t>(nRawHeight) : nRawHeight;
    if (nWidth <= 0 || nHeight <= 0 || (nBits != 24 && nBits != 32) ||
        (nCompression != 0 && !(nCompression == 3 && nBits == 32)) ||
        static_cast<int64_t>(nWidth) * nHeight > kMaxPixels) {
        return false;
    }
    const size_t nBytesPerPixel = static_cast<size_t>(nBits / 8);
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and are
    // stored in 16.
    const size_t nStride = (static_cast<size_t>(nWidth) * nBytesPerPixel + 3) / 4 * 4;
    // Checks the whole pixel area once, so the loops below need no checks of their own.
    if (nOffset + nStride * static_cast<size_t>(nHeight) > v.size()) return false;
    pRgb->resize(static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight) * 3);
    for (int64_t y = 0; y < nHeight; ++y) {
        // Bottom-up files store the last row first: with 3 rows, output row 0 reads stored row 2.
        const int64_t nSrcRow = bTopDown ? y : nHeight - 1 - y;
        const unsigned char* pSrc = v.data() + nOffset + static_cast<size_t>(nSrcRow) * nStride;
        unsigned char* pDst = pRgb->data() + static_cast<size_t>(y) * static_cast<size_t>(nWidth) * 3;
        for (int32_t x = 0; x < nWidth; ++x) {
            // BMP stores B, G, R, so the ends are swapped; the fourth byte of a 32-bit pixel is
            // skipped.
            pDst[x * 3] = pSrc[x * nBytesPerPixel + 2];
            pDst[x * 3 + 1] = pSrc[x * nBytesPerPixel + 1];
            pDst[x * 3 + 2] = pSrc[x * nBytesPerPixel];
        }
    }
    *pnWidth = nWidth;
    *pnHeight = static_cast<int>(nHeight);
    return true;
}

// Decode; a JPEG at a reduced scale still at least `nMinWidth` wide.
bool DecodeAtLeast(const std::vector<unsigned char>& v, int nMinWidth,
                   std::vector<unsigned char>* pRgb, int* pnWidth, int* pnHeight) {
    // The content decides, not the file name; each length test guards the bytes read after it.
    if (v.size() >= 3 && v[0] == 0xFF && v[1] == 0xD8 && v[2] == 0xFF) {
        unsigned char* pRaw = nullptr;
        int nWidth = 0, nHeight = 0;
        if (!DecodeJpegRaw(v.data(), v.size(), nMinWidth, &pRaw, &nWidth, &nHeight)) return false;
        // Copied into the vector so that the malloc'ed buffer ends its life here.
        pRgb->assign(pRaw, pRaw + static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight) * 3);
        std::free(pRaw);
        *pnWidth = nWidth;
        *pnHeight = nHeight;
        return true;
    }
    // The two TIFF byte orders: "II" little-endian and "MM" big-endian, with 42 stored
    // accordingly.
    if (v.size() >= 4 && ((v[0] == 'I' && v[1] == 'I' && v[2] == 42 && v[3] == 0) ||
                          (v[0] == 'M' && v[1] == 'M' && v[2] == 0 && v[3] == 42))) {
        return DecodeTiff(v, pRgb, pnWidth, pnHeight);
    }
    if (v.size() >= 2 && v[0] == 'B' && v[1] == 'M') return DecodeBmp(v, pRgb, pnWidth, pnHeight);
    return false;
}

}  // namespace

bool CThumbnail::Decode(const std::vector<unsigned char>& v, std::vector<unsigned char>* pRgb,
                        int* pnWidth, int* pnHeight) {
    // No halved width can reach INT_MAX, so a JPEG is decoded at full size.
    return DecodeAtLeast(v, INT_MAX, pRgb, pnWidth, pnHeight);
}

void CThumbnail::Shrink(const std::vector<unsigned char>& vecRgb, int nWidth, int nHeight,
                        int nMaxWidth, int nMaxHeight, std::vector<unsigned char>* pOut,
                        int* pnOutWidth, int* pnOutHeight) {
    // One scale for both sides keeps the proportions, and the cap of 1.0 prevents enlarging.
    // 480x270 into 320x240: the smaller ratio is 2/3, giving 320x180. Width and height must be
    // above zero.
    double dScale = std::min(1.0, std::min(static_cast<double>(nMaxWidth) / nWidth,
                                           static_cast<double>(nMaxHeight) / nHeight));
    // A thin strip would otherwise vanish: 1000x1 into a width of 100 gives a height of 0.1, which
    // rounds to 0 and is raised to 1.
    const int nOutW = std::max(1, static_cast<int>(nWidth * dScale + 0.5));
    const int nOutH = std::max(1, static_cast<int>(nHeight * dScale + 0.5));
    pOut->assign(static_cast<size_t>(nOutW) * static_cast<size_t>(nOutH) * 3, 0);
    for (int y = 0; y < nOutH; ++y) {
        // Neighbouring ranges meet exactly, so no source row is lost or counted twice: 5 rows into
        // 2 give rows 0-1 and 2-4. Columns work the same way.
        const int y0 = static_cast<int>(static_cast<int64_t>(y) * nHeight / nOutH);
        const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(y + 1) * nHeight / nOutH));
        for (int x = 0; x < nOutW; ++x) {
            const int x0 = static_cast<int>(static_cast<int64_t>(x) * nWidth / nOutW);
            const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<int64_t>(x + 1) * nWidth / nOutW));
            uint64_t sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const unsigned char* p = vecRgb.data() + (static_cast<size_t>(sy) * nWidth + x0) * 3;
                for (int sx = x0; sx < x1; ++sx, p += 3) {
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            }
            // At least 1, since both ranges hold at least one element; the division below relies
            // on it.
            const uint64_t n = static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(x1 - x0);
            unsigned char* q = pOut->data() + (static_cast<size_t>(y) * nOutW + x) * 3;
            // Adding half of n rounds to nearest: a sum of 7 over 2 pixels gives 4, not 3.
            for (int c = 0; c < 3; ++c) q[c] = static_cast<unsigned char>((sum[c] + n / 2) / n);
        }
    }
    *pnOutWidth = nOutW;
    *pnOutHeight = nOutH;
}

bool CThumbnail::Make(const std::string& strFile, int nMaxWidth, int nMaxHeight,
                      std::vector<unsigned char>* pJpeg, std::string* pWhy) {
    // Cleared first, so a file that cannot be opened or decoded leaves no bytes of an earlier
    // picture.
    pJpeg->clear();
    std::ifstream in(strFile, std::ios::binary);
    if (!in) {
        *pWhy = "missing";
        return false;
    }
    std::vector<unsigned char> vecFile((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    if (in.bad()) {
        *pWhy = "unreadable";
        return false;
    }
    std::vector<unsigned char> vecRgb, vecSmall;
    int nWidth = 0, nHeight = 0, nOutW = 0, nOutH = 0;
    // The box width is the lower limit for JPEG scaling, so Shrink still has enough columns to
    // fill it.
    if (!DecodeAtLeast(vecFile, nMaxWidth, &vecRgb, &nWidth, &nHeight)) {
        *pWhy = "not a picture";
        return false;
    }
    Shrink(vecRgb, nWidth, nHeight, nMaxWidth, nMaxHeight, &vecSmall, &nOutW, &nOutH);
    if (!EncodeJpeg(vecSmall, nOutW, nOutH, 75, pJpeg)) {
        *pWhy = "not a picture";
        return false;
    }
    return true;
}

// Each 3 bytes become 4 characters of 6 bits, and a shorter tail is filled up with '='. Empty
// input gives an empty string.
std::string Base64(const std::vector<unsigned char>& v) {
    static const char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    s.reserve((v.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than 2 bytes.
    for (; i + 2 < v.size(); i += 3) {
        const uint32_t n = v[i] << 16 | v[i + 1] << 8 | v[i + 2];
        s += kChars[n >> 18];
        s += kChars[(n >> 12) & 63];
        s += kChars[(n >> 6) & 63];
        s += kChars[n & 63];
    }
    // One byte left: 0x4D shifted up yields the indexes 19 and 16, so the output is "TQ==".
    if (i + 1 == v.size()) {
        const uint32_t n = v[i] << 16;
        s += kChars[n >> 18];
        s += kChars[(n >> 12) & 63];
        s += "==";
    } else if (i + 2 == v.size()) {
        // Two bytes left make 16 bits, which need three characters; the last one carries 4 data
        // bits and two zero bits.
        const uint32_t n = v[i] << 16 | v[i + 1] << 8;
        s += kChars[n >> 18];
        s += kChars[(n >> 12) & 63];
        s += kChars[(n >> 6) & 63];
        s += '=';
    }
    return s;
}

}  // namespace picrec_tools
