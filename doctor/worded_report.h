// The report for people as the wording hands it to the printer: every line complete, its layout
// (indents, aligned columns, blank lines) still to come.
#pragma once

#include <string>
#include <vector>

namespace doctor {

/// A row of a table: its cells, and the lines printed below it.
struct WordedRow {
    std::vector<std::string> cells;
    std::vector<std::string> below;
};

/// A title at the margin, then, indented under it, a table aligned in columns and lines.
struct WordedBlock {
    std::string title;
    std::vector<WordedRow> table;
    std::vector<std::string> lines;
};

/// Blocks that follow one another without a blank line.
using WordedParagraph = std::vector<WordedBlock>;

/// The paragraphs of the report, in order; a blank line goes between two.
using WordedReport = std::vector<WordedParagraph>;

}  // namespace doctor
