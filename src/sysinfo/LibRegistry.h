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

// The key path without a leading "<root name>\\" of its own root; raises
// ELibRegistryError ("\"%s\" does not match RootKey") when it begins with
// another root's name.
std::string RelativeKey(platform::HKEY root, const std::string& key);
bool RegKeyExists(platform::HKEY root, const std::string& key);
// Creates the key (raising "Unable to open key ... for write" when it cannot).
void RegCreateKey(platform::HKEY root, const std::string& key);
// Raising reads: "Unable to open key "%s\%s" for read" when the key does not
// open, "Unable to open key "%s\%s" and access value "%s"" when the value is
// missing, "%s\%s\%s is of wrong kind or size" when it is not a string (or
// a 32-bit value).
std::string RegReadString(platform::HKEY root, const std::string& key, const std::string& name);
int RegReadInteger(platform::HKEY root, const std::string& key, const std::string& name);
// A value's bytes copied into a buffer of `size` bytes, whatever its type;
// the number of bytes copied, or -1 when the value is missing or larger than
// the buffer.
int RegReadBinaryDef(platform::HKEY root, const std::string& key, const std::string& name, void* buffer,
                     std::size_t size);
// Writes a string as a string, expandable string or multi-string value (type
// 1 to 3); creates the key first.
void RegWriteStringOfType(platform::HKEY root, const std::string& key, const std::string& name,
                          const std::string& value, uint32_t type);
void RegWriteInteger(platform::HKEY root, const std::string& key, const std::string& name, int value);

void InitializeUnit();
void FinalizeUnit();

}  // namespace LibRegistry
