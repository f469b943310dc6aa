/*
 * Small helpers that give the commands' answers one form: a common JSON head, null for negative
 * values, and counts with matching nouns.
 */
#include "ToolOutput.h"

namespace picrec_tools {

nlohmann::json JsonHead(const char* szCommand) {
    return {{"format", kJsonFormat}, {"command", szCommand}};
}

nlohmann::json OrNull(int64_t nValue) {
    return nValue < 0 ? nlohmann::json(nullptr) : nlohmann::json(nValue);
}

std::string Counted(int64_t n, const char* szOne, const char* szMany) {
    return std::to_string(n) + " " + (n == 1 ? szOne : szMany);
}

}  // namespace picrec_tools
