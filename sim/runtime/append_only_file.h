// A file that several writers append to at once, each line whole: every line goes to the end of
// the file in one write, whoever else writes there, and nothing already in it is cut off.
#pragma once

#include <cstdint>
#include <string>

namespace vrsim {

class AppendOnlyFile {
  public:
    /// Opens `path` (UTF-8) for appending, creating it when missing. Throws std::runtime_error,
    /// naming the file and the reason, when it cannot.
    explicit AppendOnlyFile(const std::string& path);
    AppendOnlyFile(const AppendOnlyFile&) = delete;
    AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;
    ~AppendOnlyFile();

    /// Appends `text` in one write; false when it could not be written whole.
    bool append(const std::string& text);

  private:
    /// The platform's handle of the open file.
    std::intptr_t handle_ = -1;
};

}  // namespace vrsim
