// Decodes picture files the way a viewer would and prints one line per file:
//   <path> <JPEG|TIFF|BMP> <width>x<height> <crc32 of the decoded RGB rows>
// JPEG through libjpeg, TIFF through libtiff; a BMP's headers are checked
// against its size and its rows read directly. Exits 1 at the first file
// that does not decode, with the reason on standard error.

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>
#include <zlib.h>

namespace {

// The size test comes first so that the subtraction cannot wrap when the string is shorter than
// the suffix. Case counts: "a.JPG" does not end with ".jpg".
bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// `mgr` has to stay the first member: libjpeg keeps only a pointer to it, and OnJpegError casts
// that pointer back to the whole struct to reach the jump buffer and the message.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char szMessage[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's own error_exit, which would end the process. libjpeg does not expect this
// handler to return, so it leaves by jumping back into DecodeJpeg.
void OnJpegError(j_common_ptr p) {
    JpegError* e = reinterpret_cast<JpegError*>(p->err);
    (*p->err->format_message)(p, e->szMessage);
    std::longjmp(e->jump, 1);
}

// Fills `pRgb` with the decoded rows; C-style frame for setjmp.
bool DecodeJpeg(const unsigned char* pData, unsigned long nLen, int* pnWidth, int* pnHeight,
                std::vector<unsigned char>* pRgb, char* szError) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    // Zeroed before anything can fail, so that the destroy call on the error path finds a null
    // memory manager, not garbage, if creation itself fails.
    std::memset(&cinfo, 0, sizeof(cinfo));
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnJpegError;
    err.szMessage[0] = 0;
    // Returns 0 when called directly and 1 when OnJpegError jumps back. It has to precede
    // jpeg_create_decompress, which can already raise an error.
    if (setjmp(err.jump)) {
        std::strcpy(szError, err.szMessage);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, pData, nLen);
    jpeg_read_header(&cinfo, TRUE);
    // Has to come after the header is read, which sets a default, and before decompression starts.
    // RGB output gives the three bytes per pixel that the buffer size below counts on, for a gray
    // picture too.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    *pnWidth = static_cast<int>(cinfo.output_width);
    *pnHeight = static_cast<int>(cinfo.output_height);
    pRgb->resize(static_cast<size_t>(cinfo.output_width) * cinfo.output_height * 3);
    // libjpeg advances output_scanline with the row it delivers, so it serves as loop counter and
    // row index: at width 4, scanline 2 starts at byte 24.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row =
            &(*pRgb)[static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    // libjpeg only warns about damaged data it can get past, and still delivers rows. Counting the
    // warnings after the last row turns such a picture into a failure.
    bool bWarnings = cinfo.err->num_warnings != 0;
    jpeg_destroy_decompress(&cinfo);
    if (bWarnings) std::strcpy(szError, "decoder warnings (corrupt data)");
    return !bWarnings;
}

bool CheckJpeg(const std::string& path, int* w, int* h, std::vector<unsigned char>* rgb,
               std::string* error) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    if (!in.is_open() || b.empty()) {
        *error = "cannot read it";
        return false;
    }
    // Large enough for both strcpy calls in DecodeJpeg: a formatted message has at most
    // JMSG_LENGTH_MAX bytes with its terminator, and the fixed warning text is shorter.
    char szError[JMSG_LENGTH_MAX + 64] = {0};
    bool ok = DecodeJpeg(b.data(), b.size(), w, h, rgb, szError);
    if (!ok) *error = std::string("libjpeg: ") + szError;
    return ok;
}

bool CheckTiff(const std::string& path, int* w, int* h, std::vector<unsigned char>* rgb,
               std::string* error) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) {
        *error = "libtiff cannot open it";
        return false;
    }
    // A missing tag leaves its variable at 0, which the test before decoding turns into a failure.
    uint32_t nW = 0, nH = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &nW);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &nH);
    std::vector<uint32_t> raster(static_cast<size_t>(nW) * nH);
    // Top-left orientation puts the rows in the same order as the other decoders' output;
    // libtiff's default starts at the bottom. The final 1 makes it stop at the first read error
    // instead of going on with a partial picture.
    bool ok = nW > 0 && nH > 0 &&
              TIFFReadRGBAImageOriented(t, nW, nH, raster.data(), ORIENTATION_TOPLEFT, 1) == 1;
    TIFFClose(t);
    if (!ok) {
        *error = "libtiff cannot decode it";
        return false;
    }
    *w = static_cast<int>(nW);
    *h = static_cast<int>(nH);
    rgb->clear();
    // Each raster value packs four channels. Alpha is dropped so that the CRC runs over three
    // bytes per pixel, as for JPEG and BMP.
    for (uint32_t px : raster) {
        rgb->push_back(static_cast<unsigned char>(TIFFGetR(px)));
        rgb->push_back(static_cast<unsigned char>(TIFFGetG(px)));
        rgb->push_back(static_cast<unsigned char>(TIFFGetB(px)));
    }
    return true;
}

// Reads an n-byte little-endian number from its highest byte down: 36 10 00 00 (hex) gives 0x1036,
// or 4150. The caller must make sure that the bytes exist; CheckBmp does so with its 54-byte
// minimum.
uint32_t Le(const std::vector<unsigned char>& b, size_t off, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[off + static_cast<size_t>(i)];
    return v;
}

bool CheckBmp(const std::string& path, int* w, int* h, std::vector<unsigned char>* rgb,
              std::string* error) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
        *error = "no BMP signature";
        return false;
    }
    // Read as signed because a negative height marks rows stored top-down.
    int32_t nW = static_cast<int32_t>(Le(b, 18, 4));
    int32_t nH = static_cast<int32_t>(Le(b, 22, 4));
    uint32_t nOffset = Le(b, 10, 4), nInfo = Le(b, 14, 4), nBits = Le(b, 28, 2);
    uint32_t nCompression = Le(b, 30, 4), nPlanes = Le(b, 26, 2);
    if (Le(b, 2, 4) != b.size()) {
        *error = "file size field " + std::to_string(Le(b, 2, 4)) + " but the file has " +
                 std::to_string(b.size()) + " bytes";
        return false;
    }
    if (nInfo < 40 || nPlanes != 1 || nBits != 24 || nCompression != 0 || nW <= 0 || nH == 0) {
        *error = "unexpected BMP header (24-bit uncompressed expected)";
        return false;
    }
    uint32_t nAbsH = static_cast<uint32_t>(nH < 0 ? -nH : nH);
    // Rows are padded to a multiple of four bytes: width 5 needs 15 bytes and takes (15 + 3) & ~3
    // = 16.
    uint32_t nStride = (static_cast<uint32_t>(nW) * 3 + 3) & ~3u;
    // The sum is done in 64 bits so that a large height cannot wrap it into a match. A 2x2 picture
    // with offset 54 has to be exactly 54 + 8 * 2 = 70 bytes long.
    if (nOffset < 14 + nInfo || nOffset + static_cast<uint64_t>(nStride) * nAbsH != b.size()) {
        *error = "pixel data does not match the header";
        return false;
    }
    *w = nW;
    *h = static_cast<int>(nAbsH);
    rgb->clear();
    for (uint32_t y = 0; y < nAbsH; ++y) {
        // With height 3, output row 0 comes from stored row 2, so the result runs from the top
        // down like the other formats.
        uint32_t nRow = nH > 0 ? nAbsH - 1 - y : y;  // positive height: bottom-up
        const unsigned char* p = &b[nOffset + static_cast<size_t>(nRow) * nStride];
        for (int32_t x = 0; x < nW; ++x) {
            // BMP stores blue, green, red; reading backwards gives RGB.
            rgb->push_back(p[x * 3 + 2]);
            rgb->push_back(p[x * 3 + 1]);
            rgb->push_back(p[x * 3]);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: picture_check FILE...\n";
        // A different code from the 1 of a file that does not decode, so a script can tell the two
        // apart.
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        std::string path = argv[i], error, kind;
        int w = 0, h = 0;
        std::vector<unsigned char> rgb;
        bool ok = false;
        // The name alone picks the decoder, so a picture with another format's extension fails in
        // that decoder.
        if (EndsWith(path, ".jpg")) {
            kind = "JPEG";
            ok = CheckJpeg(path, &w, &h, &rgb, &error);
        } else if (EndsWith(path, ".tiff") || EndsWith(path, ".tif")) {
            kind = "TIFF";
            ok = CheckTiff(path, &w, &h, &rgb, &error);
        } else if (EndsWith(path, ".bmp")) {
            kind = "BMP";
            ok = CheckBmp(path, &w, &h, &rgb, &error);
        } else {
            error = "unknown picture extension";
        }
        if (!ok) {
            std::cerr << path << ": " << error << "\n";
            return 1;
        }
        char crc[16];
        const uLong nCrc = crc32(0L, rgb.data(), static_cast<uInt>(rgb.size()));
        // Padded to eight digits so the text has a fixed width. The cast matches %x, since uLong
        // may be wider than unsigned.
        std::snprintf(crc, sizeof(crc), "%08x", static_cast<unsigned>(nCrc));
        std::cout << path << ' ' << kind << ' ' << w << 'x' << h << ' ' << crc << '\n';
    }
    return 0;
}
