#include "process/process_start.h"
#include "cli/tool_main.h"

int main(int argc, char** argv) {
  republish::prepareProcess();
  return republish::toolMain(argc, argv);
}
