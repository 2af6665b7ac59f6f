// A registry of type descriptions made at run time, each with a reference
// count; a description whose count drops below 1 is freed, and with it its
// hold on the type it was made from (a set's element type, an enumeration's
// base type).
#pragma once

#include <memory>
#include <string>

namespace LibRTTI {

enum class TTypeKind { tkEnumeration, tkSet, tkOther };

struct TTypeInfo {
  TTypeKind Kind = TTypeKind::tkOther;
  std::string Name;
  // The set's element type, or the enumeration's base type when that is
  // another type; nullptr otherwise.
  TTypeInfo* CompType = nullptr;
};

// Takes ownership of a new description (count 1), or adds a reference to a
// registered one.
void AddTypeInfo(std::unique_ptr<TTypeInfo> info);
void AddRef(TTypeInfo* info);
// Drops one reference; at a count below 1 the type it was made from is
// released first, then the description is freed. Unknown pointers are ignored.
void ReleaseTypeInfo(TTypeInfo* info);
int TypeInfoCount();
int RefCount(const TTypeInfo* info);  // 0 when not registered

void InitializeUnit();
void FinalizeUnit();

}  // namespace LibRTTI
