#include "main/run.h"

int main() {
  return republish::run();
}
