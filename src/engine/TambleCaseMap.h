// IRC names (nicks and channel names) compare the way the server compares them: by the
// CASEMAPPING its 005 reply announces. One name in any letter case is one conversation, so
// every lookup by name and every log name goes through FoldName.
#pragma once

#include <string>
#include <string_view>

namespace TambleCaseMap {

enum class TCaseMapping {
  Rfc1459,        // A-Z and []\~ are the upper forms of a-z and {}|^ (the default)
  StrictRfc1459,  // A-Z and []\ only
  Ascii,          // A-Z only
};

// The mapping a CASEMAPPING value names; rfc1459 for an unknown or empty value.
TCaseMapping CaseMappingFromName(std::string_view value);
// The mapping announced by one 005 reply line, when it announces one.
bool CaseMappingFromIsupport(std::string_view line, TCaseMapping& mapping);

// The name in its one folded (lower-case) form under the mapping.
std::string FoldName(std::string_view name, TCaseMapping mapping = TCaseMapping::Rfc1459);
// True when the two names are one name under the mapping.
bool SameName(std::string_view a, std::string_view b, TCaseMapping mapping = TCaseMapping::Rfc1459);

}  // namespace TambleCaseMap
