#ifndef PICREC_EXPORT_H
#define PICREC_EXPORT_H

// The one export macro: marks what a host may link against. Everything else
// in the library is built with hidden visibility.
#if defined(_WIN32)
#  if defined(PICREC_BUILDING)
#    define PICREC_API __declspec(dllexport)
#  else
#    define PICREC_API __declspec(dllimport)
#  endif
#else
#  define PICREC_API __attribute__((visibility("default")))
#endif

#endif  // PICREC_EXPORT_H
