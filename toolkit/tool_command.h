// The tools as a user runs them: where this program is, and the command that runs a tool beside
// it, written so that a user can copy it into a shell as it stands.
#pragma once

#include <string>
#include <vector>

/// The absolute path of this program's own executable, in UTF-8; empty when the system does not
/// tell.
std::string ownExecutablePath();

/// The lines that run the tool `name` ("trackref-register") in this program's folder with
/// `arguments` (words that need no quoting), as this platform's shells take them: on Linux one
/// line, the tool's path quoted for a POSIX shell where it needs it; on Windows one line where
/// cmd and PowerShell both take the path unquoted, else a line `cd "FOLDER"` and then
/// `.\name.exe ...`, which both take. Empty when this program's folder cannot be told.
std::vector<std::string> toolCommand(const std::string& name, const std::string& arguments);

/// The tool `name`'s path in this program's folder; empty when that cannot be told.
std::string toolBesideThisProgram(const std::string& name);
