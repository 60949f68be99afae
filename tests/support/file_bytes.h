// A whole file read in one go, for tests that compare what a program wrote.
#pragma once

#include <string>
#include <vector>

#include "runtime/core/types.h"

// The file's bytes; empty when it cannot be read.
std::vector<u8> file_bytes(const std::string& path);
// The file's text as it stands; empty when it cannot be read.
std::string file_text(const std::string& path);
