#ifndef PICREC_TOOLS_JPEGERROR_H
#define PICREC_TOOLS_JPEGERROR_H

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace picrec_tools {

// libjpeg's error handler for the tool's encoder and decoder. libjpeg reports
// a fatal error through error_exit, which must not return: it jumps back to
// the setjmp of `jump`, and the caller then only releases libjpeg's state.
// Warnings are not printed.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;

    // libjpeg's error manager, made to jump and to print nothing; for
    // `cinfo.err`.
    jpeg_error_mgr* Install() {
        jpeg_std_error(&mgr);
        mgr.error_exit = [](j_common_ptr pInfo) {
            std::longjmp(reinterpret_cast<JpegError*>(pInfo->err)->jump, 1);
        };
        mgr.output_message = [](j_common_ptr) {};
        return &mgr;
    }
};

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_JPEGERROR_H
