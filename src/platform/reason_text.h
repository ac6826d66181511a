// The wording of system error numbers in every error text the tool writes.
#pragma once

#include <string>
#include <string_view>

namespace republish {

// The system's description of `errnum` with its first letter in lower case and no final
// period ("no such file or directory"); "errno N" for numbers without a description.
std::string reasonText(int errnum);

// "<operation> <path>: <reason>", the form of every failed file operation
// ("open images.yaml: no such file or directory").
std::string fileErrorText(std::string_view operation, std::string_view path, int errnum);

}  // namespace republish
