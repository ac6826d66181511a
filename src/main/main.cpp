#include "main/process_start.h"
#include "main/tool_main.h"

int main(int argc, char** argv) {
  republish::prepareProcess();
  return republish::toolMain(argc, argv);
}
