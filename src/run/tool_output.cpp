#include "run/tool_output.h"

#include <unistd.h>

#include <string>

#include "platform/reason_text.h"
#include "platform/write_all.h"
#include "run/exit_status.h"

namespace republish {

int printOut(std::string_view text) {
  if (int error = writeAll(STDOUT_FILENO, text)) {
    printError(std::string(kProgramName) + ": write error: " + reasonText(error) + "\n");
    return kExitFailure;
  }
  return kExitSuccess;
}

void printError(std::string_view text) {
  (void)writeAll(STDERR_FILENO, text);
}

}  // namespace republish
