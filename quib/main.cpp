// Entry point of quib.
int main() { return 0; }
