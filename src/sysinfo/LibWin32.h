// Run-time binding of platform routines by library and routine name. The
// platform has no dynamic libraries of the Windows kind: the names resolve
// over a table of the routines this layer implements, and a name that is not
// in it takes the same "not found" path a missing library or routine would.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace LibWin32 {

class ELibError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using FARPROC = void (*)();

// Whether a library of that name is offered (names compare case-insensitively).
bool LibraryAvailable(const std::string& library);
// The routine, or nullptr when the library or the routine is missing.
FARPROC GetProcAddressByName(const std::string& library, const std::string& routine);
// The routine; raises ELibError "Library not found: %s" for a missing
// library and "Function not found: %s.%s" for a missing routine.
FARPROC RtdlLoad(const std::string& library, const std::string& routine);

// A handle for an offered library (its place in the table, from 1), 0 when
// the library is not offered; freeing a handle does nothing else.
uintptr_t LoadLibraryByName(const std::string& library);
void FreeLibraryHandle(uintptr_t handle);
FARPROC GetProcAddressOfHandle(uintptr_t handle, const std::string& routine);

template <typename Fn>
Fn Bind(const std::string& library, const std::string& routine) {
  return reinterpret_cast<Fn>(RtdlLoad(library, routine));
}

void InitializeUnit();
void FinalizeUnit();

}  // namespace LibWin32
