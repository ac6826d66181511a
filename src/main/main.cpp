#include "main/tool_main.h"

int main(int argc, char** argv) {
  return republish::toolMain(argc, argv);
}
