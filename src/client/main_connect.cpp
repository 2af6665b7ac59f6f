#include "client/main.h"

namespace main_unit {

std::string RejoinChannel;

}  // namespace main_unit
