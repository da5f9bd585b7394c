#include "shell/startup.hpp"

int main(int argc, char** argv) { return pairsweep::run_application(argc, argv); }
