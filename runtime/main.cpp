// Entry of every run mode of the one executable.

#include <cstdio>

int main(int, char**) {
    std::fprintf(stderr, "dovrel: no run mode is built yet\n");
    return 1;
}
