/* The Docker client at its fastest: does nothing and succeeds, so that a benchmark of the run
 * measures the tool and not the builds. */
int main(void) {
  return 0;
}
