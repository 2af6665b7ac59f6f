// Shows the program's message boxes and file dialog with Qt widgets.
#pragma once

namespace qtdialogs {

void Install();

}  // namespace qtdialogs
