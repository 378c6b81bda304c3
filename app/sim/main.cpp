// tarvion-sim: the headless command line. Commands are added by app/sim/*.cpp.
#include <iostream>

int main() {
  std::cout << "{\"error\":\"no commands yet\"}\n";
  return 1;
}
