/*
 * Lays out a worded report as plain text. humanReport lets wordReport choose the words and hands
 * the result to printedReport, which deals only with indents, column widths and blank lines. The
 * layout can thus be exercised with a report built by hand, without a checkup.
 */
#include "doctor/human_report.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "doctor/wording.h"
#include "toolkit/terminal_text.h"

namespace doctor {
namespace {

constexpr const char* kIndent = "  ";
// Under a table's second column: the first holds the index.
constexpr const char* kBelowRowIndent = "         ";

/// The rows' cells as lines of aligned columns, two blanks apart, without newlines.
std::vector<std::string> tableLines(const std::vector<WordedRow>& rows) {
    std::vector<size_t> widths;
    for (const WordedRow& row : rows) {
        // Rows may differ in their number of cells: the list of widths grows to the longest row
        // and never shrinks, and a new column starts at 0.
        widths.resize(std::max(widths.size(), row.cells.size()), 0);
        for (size_t column = 0; column < row.cells.size(); ++column) {
            widths[column] = std::max(widths[column], characterCount(row.cells[column]));
        }
    }
    std::vector<std::string> lines;
    for (const WordedRow& row : rows) {
        std::string line = kIndent;
        for (size_t column = 0; column < row.cells.size(); ++column) {
            line += row.cells[column];
            // The last cell gets no padding, so the layout adds no blanks at a line's end.
            // Elsewhere the width is the column's maximum, so the subtraction cannot wrap: "a" in
            // a column 8 wide is followed by 8 - 1 + 2 = 9 blanks.
            if (column + 1 < row.cells.size()) {
                line += std::string(widths[column] - characterCount(row.cells[column]) + 2, ' ');
            }
        }
        lines.push_back(line);
    }
    return lines;
}

void printBlock(std::ostream& out, const WordedBlock& block) {
    out << block.title << "\n";
    const std::vector<std::string> rows = tableLines(block.table);
    // tableLines returns one line per row in the same order, so one index serves both lists.
    for (size_t row = 0; row < rows.size(); ++row) {
        out << rows[row] << "\n";
        for (const std::string& below : block.table[row].below) {
            out << kBelowRowIndent << below << "\n";
        }
    }
    for (const std::string& line : block.lines) {
        out << kIndent << line << "\n";
    }
}

}  // namespace

std::string humanReport(const Checkup& checkup) {
    const WordedReport worded = wordReport(checkup);
    return printedReport(worded);
}

std::string printedReport(const WordedReport& report) {
    std::ostringstream out;
    for (size_t paragraph = 0; paragraph < report.size(); ++paragraph) {
        if (paragraph > 0) {
            out << "\n";
        }
        for (const WordedBlock& block : report[paragraph]) {
            printBlock(out, block);
        }
    }
    return out.str();
}

}  // namespace doctor
