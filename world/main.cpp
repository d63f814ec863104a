// world/main.cpp: the player executable's entry; hands the process to the application shell.
#include "world/start/app_shell.h"

int main(int argc, char** argv) { return app_main(argc, argv); }
