#ifndef PICREC_TOOLS_SIZETEXT_H
#define PICREC_TOOLS_SIZETEXT_H

#include <cstdint>
#include <string>

namespace picrec_tools {

// Reads a size in bytes: a whole number, optionally followed at once by a
// unit. K, M, G, T (or KB, MB, GB, TB) are decimal, 1000^n; KiB, MiB, GiB,
// TiB binary, 1024^n; B is bytes. Letters in either case ("10gib"). False,
// with `*pError` saying why, for anything else: a sign, a fraction, a space,
// an unknown unit, or a size beyond int64.
bool ParseSizeText(const std::string& strText, int64_t* pnBytes, std::string* pError);

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_SIZETEXT_H
