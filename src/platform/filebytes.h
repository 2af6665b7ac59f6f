// Whole-file reads for the readers of logs and other text files.
#pragma once

#include <stdexcept>
#include <string>

namespace filebytes {

// Raised when a file cannot be opened or read: "Cannot open file "<name>". <reason>".
class EFOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of a regular file, read in one go. Throws EFOpenError (also for a directory, FIFO
// or device); data is left alone then.
void ReadFileBytes(const std::string& fileName, std::string& data);

}  // namespace filebytes
