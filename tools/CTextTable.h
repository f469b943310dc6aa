#ifndef PICREC_TOOLS_CTEXTTABLE_H
#define PICREC_TOOLS_CTEXTTABLE_H

#include <ostream>
#include <string>
#include <vector>

namespace picrec_tools {

// A table printed with aligned columns: a header line, a rule, the rows.
// Widths count UTF-8 characters, not bytes; numeric columns align right.
class CTextTable {
public:
    // `bRight` per column: align right (numbers).
    CTextTable(std::vector<std::string> vecHeader, std::vector<bool> vecRight);

    // A row with fewer cells than columns is padded with empty cells.
    void AddRow(std::vector<std::string> vecCells);
    size_t RowCount() const { return m_lstRows.size(); }
    void Print(std::ostream& out) const;

private:
    std::vector<std::string> m_vecHeader;
    std::vector<bool> m_vecRight;
    std::vector<std::vector<std::string>> m_lstRows;
};

// Number of UTF-8 characters in `s` (continuation bytes not counted).
size_t DisplayWidth(const std::string& s);

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_CTEXTTABLE_H
