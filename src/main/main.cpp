#include "main/process_start.h"
#include "main/run.h"

int main() {
  republish::prepareProcess();
  return republish::run();
}
