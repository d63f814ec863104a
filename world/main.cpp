// world/main.cpp: the player executable's entry; hands the process to the application shell.
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: player <data file>\n");
        return 1;
    }
    std::fprintf(stderr, "player: cannot load data files yet: %s\n", argv[1]);
    return 1;
}
