/*
 * Turns an RGB picture in memory into a complete BMP, JPEG or TIFF file, also in memory. Each
 * encoder empties the output, rejects sizes below 1 or a pixel buffer too short for them, and only
 * then writes. BMP is put together byte by byte, JPEG goes through a buffer that libjpeg
 * allocates, and TIFF is written by libtiff through callbacks that treat the output vector as a
 * file. The working state of a call lives in its own locals, not in globals.
 */
#include "PictureEncoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <tiffio.h>

#include "JpegError.h"

namespace picrec_tools {

namespace {

// Writes the low byte first whatever the byte order of the machine, as BMP needs: 0x1234 becomes
// 34 12.
void PutLe16(std::vector<unsigned char>* p, uint32_t n) {
    p->push_back(static_cast<unsigned char>(n & 0xFF));
    p->push_back(static_cast<unsigned char>((n >> 8) & 0xFF));
}

void PutLe32(std::vector<unsigned char>* p, uint32_t n) {
    PutLe16(p, n & 0xFFFF);
    PutLe16(p, n >> 16);
}

// Plain C-style frame: nothing with a destructor lives between setjmp and a
// possible longjmp. `*ppBuf` is malloc'ed by libjpeg; the caller frees it.
bool EncodeJpegRaw(const unsigned char* pRgb, int nWidth, int nHeight, int nQuality,
                   unsigned char** ppBuf, unsigned long* pnSize) {
    jpeg_compress_struct cinfo;
    JpegError err;
    // Zeroed because jpeg_create_compress can already fail and jump, and jpeg_destroy_compress
    // then looks at the memory manager pointer, which must be null.
    std::memset(&cinfo, 0, sizeof(cinfo));
    cinfo.err = err.Install();
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, ppBuf, pnSize);
    cinfo.image_width = static_cast<JDIMENSION>(nWidth);
    cinfo.image_height = static_cast<JDIMENSION>(nHeight);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Must follow jpeg_set_defaults, which would put the default quality back; that call in turn
    // needs the colour space set.
    jpeg_set_quality(&cinfo, nQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances `next_scanline`, so the loop has no counter of its own. At
    // width 4, row 2 starts at byte 24.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pRgb + static_cast<size_t>(cinfo.next_scanline) *
                                                       static_cast<size_t>(nWidth) * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Flushes the rest and stores the final buffer and size through `ppBuf` and `pnSize`, so it
    // must come before the destroy.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// A growing memory file for libtiff.
struct TiffMemory {
    std::vector<unsigned char>* pData;
    // A seek may leave this past the end: a read there gives 0, a write fills the gap with zeros.
    uint64_t nPos;
};

tmsize_t TiffRead(thandle_t h, void* pBuf, tmsize_t nSize) {
    TiffMemory* m = static_cast<TiffMemory*>(h);
    if (nSize < 0 || m->nPos >= m->pData->size()) return 0;
    size_t n =
        std::min(static_cast<size_t>(nSize), static_cast<size_t>(m->pData->size() - m->nPos));
    std::memcpy(pBuf, m->pData->data() + m->nPos, n);
    m->nPos += n;
    return static_cast<tmsize_t>(n);
}

// Overwrites inside the data and grows it only past the end, as libtiff goes back to fill in
// offsets. With 100 bytes and position 90, writing 20 makes it 110.
tmsize_t TiffWrite(thandle_t h, void* pBuf, tmsize_t nSize) {
    TiffMemory* m = static_cast<TiffMemory*>(h);
    if (nSize < 0) return -1;
    size_t nEnd = static_cast<size_t>(m->nPos) + static_cast<size_t>(nSize);
    if (nEnd > m->pData->size()) m->pData->resize(nEnd);
    std::memcpy(m->pData->data() + m->nPos, pBuf, static_cast<size_t>(nSize));
    m->nPos = nEnd;
    return nSize;
}

toff_t TiffSeek(thandle_t h, toff_t nOff, int nWhence) {
    TiffMemory* m = static_cast<TiffMemory*>(h);
    uint64_t nBase = nWhence == SEEK_CUR ? m->nPos : nWhence == SEEK_END ? m->pData->size() : 0;
    m->nPos = nBase + nOff;
    return m->nPos;
}

int TiffClose(thandle_t) { return 0; }

toff_t TiffSize(thandle_t h) { return static_cast<TiffMemory*>(h)->pData->size(); }

// 0 tells libtiff that there is no mapping, so it reads through TiffRead instead.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }

void TiffUnmap(thandle_t, void*, toff_t) {}

}  // namespace

bool EncodeBmp(const std::vector<unsigned char>& vecRgb, int nWidth, int nHeight,
               std::vector<unsigned char>* pOut) {
    pOut->clear();
    if (nWidth < 1 || nHeight < 1 || vecRgb.size() < static_cast<size_t>(nWidth) * nHeight * 3) {
        return false;
    }
    // Rounds the row up to a multiple of four: width 5 has 15 bytes and takes 16, width 4 keeps
    // 12.
    const uint32_t nStride = (static_cast<uint32_t>(nWidth) * 3 + 3) & ~3u;
    const uint32_t nImage = nStride * static_cast<uint32_t>(nHeight);
    pOut->reserve(54 + nImage);
    // BITMAPFILEHEADER
    pOut->push_back('B');
    pOut->push_back('M');
    PutLe32(pOut, 54 + nImage);
    PutLe32(pOut, 0);
    PutLe32(pOut, 54);
    // BITMAPINFOHEADER: positive height, so rows run bottom-up.
    PutLe32(pOut, 40);
    PutLe32(pOut, static_cast<uint32_t>(nWidth));
    PutLe32(pOut, static_cast<uint32_t>(nHeight));
    PutLe16(pOut, 1);
    PutLe16(pOut, 24);
    PutLe32(pOut, 0);  // BI_RGB
    PutLe32(pOut, nImage);
    PutLe32(pOut, 2835);  // 72 dpi
    PutLe32(pOut, 2835);
    PutLe32(pOut, 0);
    PutLe32(pOut, 0);
    for (int y = nHeight - 1; y >= 0; --y) {
        const unsigned char* pRow = &vecRgb[static_cast<size_t>(y) * nWidth * 3];
        for (int x = 0; x < nWidth; ++x) {
            // BMP stores blue, green, red.
            pOut->push_back(pRow[x * 3 + 2]);
            pOut->push_back(pRow[x * 3 + 1]);
            pOut->push_back(pRow[x * 3]);
        }
        for (uint32_t pad = static_cast<uint32_t>(nWidth) * 3; pad < nStride; ++pad) {
            pOut->push_back(0);
        }
    }
    return true;
}

bool EncodeJpeg(const std::vector<unsigned char>& vecRgb, int nWidth, int nHeight, int nQuality,
                std::vector<unsigned char>* pOut) {
    pOut->clear();
    if (nWidth < 1 || nHeight < 1 || vecRgb.size() < static_cast<size_t>(nWidth) * nHeight * 3) {
        return false;
    }
    unsigned char* pBuf = nullptr;
    unsigned long nSize = 0;
    bool bOk = EncodeJpegRaw(vecRgb.data(), nWidth, nHeight, nQuality, &pBuf, &nSize);
    if (bOk && pBuf) pOut->assign(pBuf, pBuf + nSize);
    std::free(pBuf);
    return bOk && !pOut->empty();
}

bool EncodeTiff(const std::vector<unsigned char>& vecRgb, int nWidth, int nHeight,
                std::vector<unsigned char>* pOut) {
    pOut->clear();
    if (nWidth < 1 || nHeight < 1 || vecRgb.size() < static_cast<size_t>(nWidth) * nHeight * 3) {
        return false;
    }
    TiffMemory mem{pOut, 0};
    TIFF* pTiff = TIFFClientOpen("picture", "w", static_cast<thandle_t>(&mem), TiffRead, TiffWrite,
                                 TiffSeek, TiffClose, TiffSize, TiffMap, TiffUnmap);
    if (!pTiff) return false;
    // Stops at the first refused tag. The strip size comes last because its default is worked out
    // from the width, depth and sample count set before.
    bool bOk = TIFFSetField(pTiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(nWidth)) &&
               TIFFSetField(pTiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(nHeight)) &&
               TIFFSetField(pTiff, TIFFTAG_BITSPERSAMPLE, 8) &&
               TIFFSetField(pTiff, TIFFTAG_SAMPLESPERPIXEL, 3) &&
               TIFFSetField(pTiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
               TIFFSetField(pTiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
               TIFFSetField(pTiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
               TIFFSetField(pTiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(pTiff, 0));
    std::vector<unsigned char> vecRow(static_cast<size_t>(nWidth) * 3);
    for (int y = 0; bOk && y < nHeight; ++y) {
        // TIFFWriteScanline takes a writable buffer, so each row is copied and the const input
        // stays as it is.
        std::memcpy(vecRow.data(), &vecRgb[static_cast<size_t>(y) * vecRow.size()], vecRow.size());
        bOk = TIFFWriteScanline(pTiff, vecRow.data(), static_cast<uint32_t>(y), 0) >= 0;
    }
    // Closing writes the directory; the memory file must outlive it.
    TIFFClose(pTiff);
    // Done only after TIFFClose, which still writes into this vector.
    if (!bOk) pOut->clear();
    return bOk && !pOut->empty();
}

}  // namespace picrec_tools
