// Registry reads and writes of the machine-information layer. Reads always
// open their key for reading only.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/vregistry.h"

namespace LibRegistry {

struct ELibRegistryError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "HKEY_LOCAL_MACHINE" and the other predefined roots; any other handle as
// "$" and eight hexadecimal digits.
std::string RootKeyName(platform::HKEY root);

// A string value (string, expandable string or multi-string), or def on any
// failure.
std::string RegReadStringDef(platform::HKEY root, const std::string& key, const std::string& name,
                             const std::string& def);
// A 32-bit value (or a string value holding a number), or def on any failure.
int RegReadIntegerDef(platform::HKEY root, const std::string& key, const std::string& name, int def);
// Writes a string value; raises ELibRegistryError when the key cannot be
// opened for writing.
void RegWriteString(platform::HKEY root, const std::string& key, const std::string& name, const std::string& value);

void InitializeUnit();
void FinalizeUnit();

}  // namespace LibRegistry
