#include "client/program.h"

int main(int argc, char** argv) { return program::ProgramMain(argc, argv); }
