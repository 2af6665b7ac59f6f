// Whole-file reads for the readers of logs and other text files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace filebytes {

// Raised when a file cannot be opened or read: "Cannot open file "<name>". <reason>".
class EFOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised when a file holds more than the reader takes.
class EFileTooLarge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of a regular file, read in one go. Throws EFOpenError (also for a directory, FIFO
// or device), and EFileTooLarge when the file holds more than maxBytes (checked before the
// read and while it runs); data is left alone then.
void ReadFileBytes(const std::string& fileName, std::string& data, std::size_t maxBytes = SIZE_MAX);

}  // namespace filebytes
