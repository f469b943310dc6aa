/*
 * Collects rows of text cells and prints them in aligned columns. The header fixes the column
 * count, and the constructor and AddRow resize their input to it, so Print can index widths and
 * alignment without checks. Print measures all cells first and pads afterwards.
 */
#include "CTextTable.h"

#include <algorithm>

namespace picrec_tools {

size_t DisplayWidth(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) {
        // UTF-8 continuation bytes have the form 10xxxxxx; skipping them counts a two-byte letter
        // once.
        if ((c & 0xC0) != 0x80) ++n;
    }
    return n;
}

CTextTable::CTextTable(std::vector<std::string> vecHeader, std::vector<bool> vecRight)
    : m_vecHeader(std::move(vecHeader)), m_vecRight(std::move(vecRight)) {
    m_vecRight.resize(m_vecHeader.size(), false);
}

void CTextTable::AddRow(std::vector<std::string> vecCells) {
    vecCells.resize(m_vecHeader.size());
    m_lstRows.push_back(std::move(vecCells));
}

void CTextTable::Print(std::ostream& out) const {
    std::vector<size_t> vecWidth(m_vecHeader.size());
    for (size_t i = 0; i < m_vecHeader.size(); ++i) vecWidth[i] = DisplayWidth(m_vecHeader[i]);
    for (const auto& row : m_lstRows) {
        for (size_t i = 0; i < row.size(); ++i) {
            vecWidth[i] = std::max(vecWidth[i], DisplayWidth(row[i]));
        }
    }
    auto printLine = [&](const std::vector<std::string>& cells) {
        std::string line;
        for (size_t i = 0; i < cells.size(); ++i) {
            // Cannot go below zero, since the width is the maximum over the header and all rows.
            std::string pad(vecWidth[i] - DisplayWidth(cells[i]), ' ');
            if (i > 0) line += "  ";
            line += m_vecRight[i] ? pad + cells[i] : cells[i] + pad;
        }
        // No trailing blanks after the last column.
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << '\n';
    };
    printLine(m_vecHeader);
    std::vector<std::string> rule;
    for (size_t w : vecWidth) rule.push_back(std::string(w, '-'));
    printLine(rule);
    for (const auto& row : m_lstRows) printLine(row);
}

}  // namespace picrec_tools
