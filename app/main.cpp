// korvel: the shop's point-of-sale and back-office program.
#include "program.h"

int main(int argc, char** argv) { return runKorvel(argc, argv); }
