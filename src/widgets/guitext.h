// Text at the GUI boundary: the program keeps bytes; widgets show them as UTF-8, or as
// Latin-1 when the bytes are not valid UTF-8. Typed text comes back as UTF-8.
#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace guitext {

bool IsValidUtf8(std::string_view s);
QString ToQ(std::string_view bytes);
std::string FromQ(const QString& text);
// Text split at CR LF, CR and LF (empty lines kept, so never fewer than one line), NUL dropped.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace guitext
