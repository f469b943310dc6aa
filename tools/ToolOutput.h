#ifndef PICREC_TOOLS_TOOLOUTPUT_H
#define PICREC_TOOLS_TOOLOUTPUT_H

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace picrec_tools {

// The version of the tool's JSON output. Raised when a key changes meaning
// or goes away; new keys may appear without it.
constexpr int kJsonFormat = 1;

// The start of every subcommand's JSON answer: {"format": 1, "command": ...};
// the subcommand adds its own keys (snake_case) and its rows.
nlohmann::json JsonHead(const char* szCommand);

// `nValue`, or null where the library says "not there" with a negative value.
nlohmann::json OrNull(int64_t nValue);

// "1 missing file", "2 missing files", "0 missing files".
std::string Counted(int64_t n, const char* szOne, const char* szMany);

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_TOOLOUTPUT_H
