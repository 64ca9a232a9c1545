// Carries the precompiled headers that the tests reuse; it runs nothing itself.
int main() {
    return 0;
}
