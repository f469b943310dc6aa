/*
 * Turns a text such as "20GiB" into a number of bytes. ParseSizeText splits it into leading digits
 * and a lower-cased rest, UnitFactor maps that rest to a multiplier, and the product is stored
 * only once it is known to fit into int64.
 */
#include "SizeText.h"

#include <cctype>
#include <limits>

namespace picrec_tools {

namespace {

// The factor of a unit text (already lower case); 0 when it is none.
int64_t UnitFactor(const std::string& strUnit) {
    static const char* const kPrefixes = "kmgt";
    if (strUnit.empty() || strUnit == "b") return 1;
    const char* p = nullptr;
    for (const char* q = kPrefixes; *q; ++q) {
        if (strUnit[0] == *q) p = q;
    }
    if (!p) return 0;
    const std::string strRest = strUnit.substr(1);
    int64_t nBase = 0;
    if (strRest.empty() || strRest == "b") {
        nBase = 1000;
    } else if (strRest == "ib") {
        nBase = 1024;
    } else {
        return 0;
    }
    int64_t nFactor = 1;
    // Multiplies once for each prefix up to the one found: "g" is third in "kmgt", so "gib" gives
    // 1024 * 1024 * 1024.
    for (const char* q = kPrefixes; q <= p; ++q) nFactor *= nBase;
    return nFactor;
}

}  // namespace

bool ParseSizeText(const std::string& strText, int64_t* pnBytes, std::string* pError) {
    const std::string strHint =
        " (expected a whole number of bytes, optionally with K, M, G, T (1000^n) or KiB, MiB, "
        "GiB, TiB (1024^n), e.g. 500M or 20GiB)";
    size_t nDigits = 0;
    while (nDigits < strText.size() && std::isdigit(static_cast<unsigned char>(strText[nDigits])))
        ++nDigits;
    std::string strUnit;
    for (size_t i = nDigits; i < strText.size(); ++i) {
        strUnit += static_cast<char>(std::tolower(static_cast<unsigned char>(strText[i])));
    }
    const int64_t nFactor = UnitFactor(strUnit);
    if (nDigits == 0 || nFactor == 0) {
        *pError = "not a size: '" + strText + "'" + strHint;
        return false;
    }
    const int64_t nMax = std::numeric_limits<int64_t>::max();
    int64_t n = 0;
    for (size_t i = 0; i < nDigits; ++i) {
        const int nDigit = strText[i] - '0';
        // Tested before multiplying, since signed overflow is undefined. With n at
        // 922337203685477580 a next digit of 7 gives exactly the int64 maximum and passes, while 8
        // is refused.
        if (n > (nMax - nDigit) / 10) {
            *pError = "size out of range: '" + strText + "'";
            return false;
        }
        n = n * 10 + nDigit;
    }
    if (n > nMax / nFactor) {
        *pError = "size out of range: '" + strText + "'";
        return false;
    }
    *pnBytes = n * nFactor;
    return true;
}

}  // namespace picrec_tools
