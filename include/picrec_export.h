#ifndef PICREC_EXPORT_H
#define PICREC_EXPORT_H

// The one export macro: marks what a host may link against. Everything else
// in the library is built with hidden visibility. Programs that link the
// static libraries instead of the DLL (the tests) define PICREC_STATIC.
#if defined(_WIN32)
#  if defined(__GNUC__)
// GCC for Windows exports the type information of every class derived from
// an exported class (the library's inner ones too) unless std::type_info is
// declared before the first exported class is.
#    include <typeinfo>
#  endif
#  if defined(PICREC_BUILDING)
#    define PICREC_API __declspec(dllexport)
#  elif defined(PICREC_STATIC)
#    define PICREC_API
#  else
#    define PICREC_API __declspec(dllimport)
#  endif
#else
#  define PICREC_API __attribute__((visibility("default")))
#endif

#endif  // PICREC_EXPORT_H
